# ---- The build kit ---------------------------------------------------------------------
# Laid out beside the program as the first-start build expects it:
#   tools/GuestRecomp, tools/UcodeRecomp, tools/zig/zig, setup/audio_rsp.toml,
#   setup/sdk/include, setup/sdk/src.
find_package(OpenSSL REQUIRED)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)

set(KESTRUNE_KIT_TOOLS_DIR ${KESTRUNE_PROGRAM_DIR}/tools)
set(KESTRUNE_KIT_SDK_DIR ${KESTRUNE_PROGRAM_DIR}/setup/sdk)

kestrune_library(kestrune_guestrecomp_lib ${CMAKE_CURRENT_SOURCE_DIR}/guestrecomp/src
  DEPS PkgConfig::TOMLPLUSPLUS OpenSSL::Crypto)

add_executable(GuestRecomp guestrecomp/main.cpp)
target_link_libraries(GuestRecomp PRIVATE kestrune_guestrecomp_lib)
set_target_properties(GuestRecomp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRUNE_KIT_TOOLS_DIR})

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ucoderecomp/main.cpp)
  kestrune_library(kestrune_ucoderecomp_lib ${CMAKE_CURRENT_SOURCE_DIR}/ucoderecomp/src
    DEPS kestrune_guestrecomp_lib PkgConfig::TOMLPLUSPLUS)
  add_executable(UcodeRecomp ucoderecomp/main.cpp)
  target_link_libraries(UcodeRecomp PRIVATE kestrune_ucoderecomp_lib)
  set_target_properties(UcodeRecomp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRUNE_KIT_TOOLS_DIR})
endif()

# The SDK: headers and sources that generated code compiles with.
file(GLOB_RECURSE kit_sdk_files CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/sdk/include/* ${CMAKE_CURRENT_SOURCE_DIR}/sdk/src/* ${CMAKE_CURRENT_SOURCE_DIR}/sdk/*.txt)
set(kit_sdk_outputs)
foreach(f ${kit_sdk_files})
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR}/sdk ${f})
  add_custom_command(OUTPUT ${KESTRUNE_KIT_SDK_DIR}/${rel}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${KESTRUNE_KIT_SDK_DIR}/${rel}
    DEPENDS ${f} VERBATIM)
  list(APPEND kit_sdk_outputs ${KESTRUNE_KIT_SDK_DIR}/${rel})
endforeach()
add_custom_command(OUTPUT ${KESTRUNE_PROGRAM_DIR}/setup/audio_rsp.toml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/setup/audio_rsp.toml ${KESTRUNE_PROGRAM_DIR}/setup/audio_rsp.toml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/setup/audio_rsp.toml VERBATIM)
list(APPEND kit_sdk_outputs ${KESTRUNE_PROGRAM_DIR}/setup/audio_rsp.toml)
add_custom_target(kestrune_kit_sdk ALL DEPENDS ${kit_sdk_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_KIT_SDK_DIR}/include/runtime)

# The compiler: zig from the project's dependency folder, copied once.
set(KESTRUNE_ZIG_SOURCE ${CMAKE_SOURCE_DIR}/.deps/zig)
if(EXISTS ${KESTRUNE_ZIG_SOURCE}/zig)
  add_custom_command(OUTPUT ${KESTRUNE_KIT_TOOLS_DIR}/zig/zig
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KESTRUNE_ZIG_SOURCE} ${KESTRUNE_KIT_TOOLS_DIR}/zig
    DEPENDS ${KESTRUNE_ZIG_SOURCE}/zig VERBATIM
    COMMENT "Copying the zig toolchain into the build kit")
  add_custom_target(kestrune_kit_zig ALL DEPENDS ${KESTRUNE_KIT_TOOLS_DIR}/zig/zig)
  set(KESTRUNE_KIT_ZIG ${KESTRUNE_KIT_TOOLS_DIR}/zig/zig CACHE INTERNAL "zig of the build kit")
else()
  message(WARNING "zig not found in ${KESTRUNE_ZIG_SOURCE}; the build kit will lack its compiler")
  set(KESTRUNE_KIT_ZIG "" CACHE INTERNAL "zig of the build kit")
endif()
set(KESTRUNE_KIT_SDK_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/sdk CACHE INTERNAL "SDK sources of the build kit")

# The list of what the program exports to the game module, the kit's stand-in for an import
# library: the first-start build needs it beside the program.
add_custom_command(OUTPUT ${KESTRUNE_PROGRAM_DIR}/kestrune.exports
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/runtime/kestrune.exports ${KESTRUNE_PROGRAM_DIR}/kestrune.exports
  DEPENDS ${CMAKE_SOURCE_DIR}/runtime/kestrune.exports VERBATIM)
add_custom_target(kestrune_kit_exports ALL DEPENDS ${KESTRUNE_PROGRAM_DIR}/kestrune.exports)

# ucode_exec: a developer's tool (not part of the kit) that runs an RSP program through
# UcodeRecomp and the kit's compiler, for checking the translator against other models.
if(TARGET UcodeRecomp AND KESTRUNE_KIT_ZIG)
  add_library(kestrune_ucode_runner STATIC ucode_exec/ucode_runner.cpp)
  target_link_libraries(kestrune_ucode_runner PUBLIC kestrune_ucoderecomp_lib kestrune_platform kestrune_sdk_headers
    ${CMAKE_DL_LIBS})
  target_compile_definitions(kestrune_ucode_runner PRIVATE
    UCODE_EXEC_ZIG="${KESTRUNE_KIT_ZIG}"
    UCODE_EXEC_SDK_INCLUDE="${CMAKE_CURRENT_SOURCE_DIR}/sdk/include"
    UCODE_EXEC_ZIG_CACHE="${CMAKE_BINARY_DIR}/zig-cache")
  add_dependencies(kestrune_ucode_runner kestrune_kit_zig)
  add_executable(ucode_exec ucode_exec/main.cpp)
  target_link_libraries(ucode_exec PRIVATE kestrune_ucode_runner)
  set_target_properties(ucode_exec PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
endif()
