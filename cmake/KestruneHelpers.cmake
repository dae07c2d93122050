# Shared build helpers.

# kestrune_library(NAME DIR [FLAT] [EXCLUDE SUBDIRS...] [DEPS ...]): a static library from every
# source below DIR (only those directly in DIR with FLAT, when its subfolders are libraries of
# their own; all but those in the EXCLUDE subfolders, when only some are).
function(kestrune_library name dir)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  if(ARG_FLAT)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  foreach(sub ${ARG_EXCLUDE})
    foreach(src ${srcs})
      string(FIND "${src}" "${dir}/${sub}/" position)
      if(position EQUAL 0)
        list(REMOVE_ITEM srcs ${src})
      endif()
    endforeach()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kestrune_export_guest_interface(TARGET): export the program's shims and hooks as
# dynamic symbols, so that a game module opened with dlopen resolves them.
function(kestrune_export_guest_interface target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS OFF)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${CMAKE_SOURCE_DIR}/runtime/kestrune.exports")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/kestrune.exports)
endfunction()

# kestrune_test(AREA NAME SOURCES... [LIBS ...] [ENV ...] [TIMEOUT S] [PROCESSORS N] [RUN_SERIAL]): a
# GoogleTest program whose cases CTest runs one process each, labelled with the area.
function(kestrune_test area name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(KESTRUNE_SANITIZE_ADDRESS)
    # Objects meant to live as long as the process are left out of leak reports by name.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/sanitizer/leak_suppressions.cpp)
  endif()
  if(KESTRUNE_SANITIZE_THREAD)
    # The software Vulkan driver's own locking is invisible to the sanitizer.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/sanitizer/thread_suppressions.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The environment goes through `cmake -E env` as the test's launcher: CTest's
  # ENVIRONMENT property cannot pass several variables through test discovery.
  if(ARG_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${ARG_ENV}")
  endif()
  # A case that runs the whole program draws with the software Vulkan driver on every core:
  # PROCESSORS keeps CTest from starting many of them at once.
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  # RUN_SERIAL: cases that count what the program shows per second need the machine to
  # themselves.
  set(serial FALSE)
  if(ARG_RUN_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} RUN_SERIAL ${serial})
endfunction()

# kestrune_link_whole(TARGET LIBS...): link every object of the libraries into TARGET, so
# that each exported shim and hook is present even when nothing in the program calls it.
# The libraries are also linked normally for the libraries that depend on them.
function(kestrune_link_whole target)
  set(files "")
  foreach(lib ${ARGN})
    list(APPEND files "$<TARGET_FILE:${lib}>")
    add_dependencies(${target} ${lib})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${lib}>")
  endforeach()
  list(JOIN files " " joined)
  # One shell-style option: CMake drops repeated link options, which would leave a later
  # archive outside its whole-archive pair.
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${joined} -Wl,--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# kestrune_link_whole_runtime(TARGET): the runtime's exported shims, whole.
function(kestrune_link_whole_runtime target)
  kestrune_link_whole(${target} kestrune_runtime)
endfunction()
