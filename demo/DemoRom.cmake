# The demo ROM: the program's default content, built from demo/ with the MIPS cross
# compiler. Included by the top-level CMakeLists.txt before the build settings header is
# written, because the expected ROM digest defaults to the demo ROM's SHA-256: the ROM
# is therefore built once at configure time (the same script the build's custom command
# runs, so both give the same bytes). A change to any demo source re-runs the configure.
#
# Sets KESTRUNE_DEMO_ROM_AVAILABLE, KESTRUNE_DEMO_ROM_SHA256 and the tool variables
# demo/CMakeLists.txt uses.

set(KESTRUNE_DEMO_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KESTRUNE_DEMO_ROM_AVAILABLE OFF)
set(KESTRUNE_DEMO_ROM_SHA256 "")

find_program(KESTRUNE_MIPS_CC mips-linux-gnu-gcc)
find_program(KESTRUNE_MIPS_LD mips-linux-gnu-ld)
find_program(KESTRUNE_MIPS_OBJCOPY mips-linux-gnu-objcopy)
find_program(KESTRUNE_MIPS_READELF mips-linux-gnu-readelf)
find_package(Python3 COMPONENTS Interpreter)

if(KESTRUNE_MIPS_CC AND KESTRUNE_MIPS_LD AND KESTRUNE_MIPS_OBJCOPY AND KESTRUNE_MIPS_READELF
   AND Python3_Interpreter_FOUND)
  file(GLOB KESTRUNE_DEMO_SOURCES CONFIGURE_DEPENDS
    ${KESTRUNE_DEMO_DIR}/src/*.c ${KESTRUNE_DEMO_DIR}/src/*.S ${KESTRUNE_DEMO_DIR}/include/*.h)
  list(SORT KESTRUNE_DEMO_SOURCES)
  list(APPEND KESTRUNE_DEMO_SOURCES
    ${KESTRUNE_DEMO_DIR}/demo.ld ${KESTRUNE_DEMO_DIR}/make_rom.cmake ${KESTRUNE_DEMO_DIR}/tools/pack_rom.py
    ${KESTRUNE_DEMO_DIR}/tools/qemu_start.S)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRUNE_DEMO_SOURCES})

  set(KESTRUNE_DEMO_TOOL_ARGS
    -DDEMO_SOURCE_DIR=${KESTRUNE_DEMO_DIR}
    -DDEMO_CC=${KESTRUNE_MIPS_CC}
    -DDEMO_LD=${KESTRUNE_MIPS_LD}
    -DDEMO_OBJCOPY=${KESTRUNE_MIPS_OBJCOPY}
    -DDEMO_READELF=${KESTRUNE_MIPS_READELF}
    -DDEMO_PYTHON=${Python3_EXECUTABLE})
  set(work ${CMAKE_BINARY_DIR}/demo/configure)
  execute_process(
    COMMAND ${CMAKE_COMMAND} ${KESTRUNE_DEMO_TOOL_ARGS}
      -DDEMO_WORK_DIR=${work} -DDEMO_ROM=${work}/demo.z64 -DDEMO_SHA256_FILE=${work}/demo.sha256
      -P ${KESTRUNE_DEMO_DIR}/make_rom.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    file(STRINGS ${work}/demo.sha256 KESTRUNE_DEMO_ROM_SHA256 LIMIT_COUNT 1)
    set(KESTRUNE_DEMO_ROM_AVAILABLE ON)
    message(STATUS "Demo ROM SHA-256: ${KESTRUNE_DEMO_ROM_SHA256}")
  elseif(KESTRUNE_EXPECTED_ROM_SHA256 STREQUAL "")
    message(FATAL_ERROR "The demo ROM could not be built:\n${out}${err}")
  else()
    message(WARNING "The demo ROM could not be built:\n${out}${err}")
  endif()
elseif(KESTRUNE_EXPECTED_ROM_SHA256 STREQUAL "")
  message(FATAL_ERROR "The demo ROM needs mips-linux-gnu-gcc, binutils-mips-linux-gnu and python3 "
    "(scripts/install-deps.sh installs them); or set KESTRUNE_EXPECTED_ROM_SHA256 to the digest of the ROM to accept.")
else()
  message(WARNING "MIPS cross tools not found: the demo ROM is not built.")
endif()
