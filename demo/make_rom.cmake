# Builds the demo ROM from demo/: compiles the sources with the MIPS cross compiler,
# links them with demo.ld, packs the 12 MiB image and writes its SHA-256.
# Runs in script mode (cmake -P), both at configure time and as the build's custom
# command, so that both produce the same bytes.
#
# Inputs: DEMO_SOURCE_DIR, DEMO_WORK_DIR, DEMO_ROM (output image), DEMO_SHA256_FILE,
#         DEMO_CC, DEMO_LD, DEMO_OBJCOPY, DEMO_READELF, DEMO_PYTHON.
cmake_minimum_required(VERSION 3.25)

foreach(var DEMO_SOURCE_DIR DEMO_WORK_DIR DEMO_ROM DEMO_SHA256_FILE DEMO_CC DEMO_LD DEMO_OBJCOPY DEMO_READELF DEMO_PYTHON)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make_rom.cmake: ${var} is not set")
  endif()
endforeach()

# Fixed flags: the image must be the same for the same sources.
set(cflags
  -march=vr4300 -mabi=32 -mfix4300 -mno-abicalls -fno-pic -G0 -msoft-float
  -ffreestanding -nostdlib -fno-builtin -O2
  -ffunction-sections -fno-common -fno-jump-tables -fno-optimize-sibling-calls
  -fno-reorder-blocks-and-partition -fno-tree-loop-distribute-patterns
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident
  -mno-check-zero-division
  -Wall -Wextra -Werror
  -I${DEMO_SOURCE_DIR}/include)

file(MAKE_DIRECTORY ${DEMO_WORK_DIR})
file(GLOB sources RELATIVE ${DEMO_SOURCE_DIR}/src ${DEMO_SOURCE_DIR}/src/*.c ${DEMO_SOURCE_DIR}/src/*.S)
list(SORT sources)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DEMO_WORK_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "demo ROM: command failed (${rc}): ${cmd}\n${out}${err}")
  endif()
endfunction()

set(objects "")
foreach(src ${sources})
  string(REGEX REPLACE "\\.[cS]$" ".o" obj ${src})
  run(${DEMO_CC} ${cflags} -c ${DEMO_SOURCE_DIR}/src/${src} -o ${DEMO_WORK_DIR}/${obj})
  list(APPEND objects ${DEMO_WORK_DIR}/${obj})
endforeach()

run(${DEMO_LD} -T ${DEMO_SOURCE_DIR}/demo.ld --build-id=none --no-warn-rwx-segments
    -Map=${DEMO_WORK_DIR}/demo.map -o ${DEMO_WORK_DIR}/demo.elf ${objects})
run(${DEMO_OBJCOPY} -O binary --only-section=.code --only-section=.data
    ${DEMO_WORK_DIR}/demo.elf ${DEMO_WORK_DIR}/demo.image)
execute_process(COMMAND ${DEMO_READELF} -sW ${DEMO_WORK_DIR}/demo.elf
  OUTPUT_FILE ${DEMO_WORK_DIR}/demo.symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "demo ROM: readelf failed")
endif()
run(${DEMO_PYTHON} ${DEMO_SOURCE_DIR}/tools/pack_rom.py
    --image ${DEMO_WORK_DIR}/demo.image --symbols ${DEMO_WORK_DIR}/demo.symbols
    --libultra ${DEMO_SOURCE_DIR}/src/libultra.S --out ${DEMO_ROM})

file(SHA256 ${DEMO_ROM} digest)
file(WRITE ${DEMO_SHA256_FILE} "${digest}\n")

# Optionally the same objects linked 0x70000000 lower with a stand-in start-up, so that
# qemu-mips (which cannot map addresses from 0x80000000 up) can run the boot code.
if(DEFINED DEMO_QEMU_ELF AND NOT DEMO_QEMU_ELF STREQUAL "")
  file(READ ${DEMO_SOURCE_DIR}/demo.ld script)
  string(REGEX REPLACE "0x80([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])" "0x10\\1" script "${script}")
  file(WRITE ${DEMO_WORK_DIR}/qemu.ld "${script}")
  run(${DEMO_CC} ${cflags} -c ${DEMO_SOURCE_DIR}/tools/qemu_start.S -o ${DEMO_WORK_DIR}/qemu_start.o)
  # The stand-in start-up supplies its own osSpTaskStartGo.
  run(${DEMO_OBJCOPY} --weaken-symbol=osSpTaskStartGo ${DEMO_WORK_DIR}/libultra.o ${DEMO_WORK_DIR}/libultra_qemu.o)
  string(REPLACE "${DEMO_WORK_DIR}/libultra.o" "${DEMO_WORK_DIR}/libultra_qemu.o" qemu_objects "${objects}")
  run(${DEMO_LD} -T ${DEMO_WORK_DIR}/qemu.ld -e qemu_start --section-start=.qemu_start=0x10200000
      --build-id=none --no-warn-rwx-segments -o ${DEMO_QEMU_ELF} ${qemu_objects} ${DEMO_WORK_DIR}/qemu_start.o)
endif()
