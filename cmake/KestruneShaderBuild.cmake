# The renderer's shader build step: HLSL compiled to SPIR-V 1.3 by glslang, patched where glslang
# falls short, optimised, validated, and embedded in the program as an array of words.
#
# kestrune_shader_module(TARGET NAME SOURCE hlsl STAGE vert|frag|comp ENTRY name
#                        [DEFINES ...] [DUAL_SOURCE] [NONUNIFORM_SETS n...] [SPECIALIZATION]
#                        [OPTIMIZE flags...])
#   Builds ${CMAKE_BINARY_DIR}/ro64/shaders/NAME.spv and adds its array, declared in
#   "ro64/shaders/modules/NAME.h" as RO64::ShaderModules::NAME, to TARGET.
#   DUAL_SOURCE and NONUNIFORM_SETS run ro64_spirv_patch (see ro64/shaders/tools/spirv_patch.h).
#   SPECIALIZATION fails the build when the program's SPIR-V parser rejects the module, for the
#   modules that are specialized at run time. OPTIMIZE replaces spirv-opt's -O: specialization
#   modules need code without loop phis, which -O makes.
#   Each module has its own commands, and glslang's depfile names its includes, so a changed
#   source rebuilds only the modules made from it.
#   Storage images and texel buffers are declared without a format (--no-storage-format): one
#   program writes RGBA8 and RGBA16 targets, or 8-, 16- and 32-bit guest pixels, through the
#   same declaration, where glslang would otherwise fix the format from the element type.

find_program(KESTRUNE_GLSLANG glslangValidator REQUIRED)
find_program(KESTRUNE_SPIRV_OPT spirv-opt REQUIRED)
find_program(KESTRUNE_SPIRV_VAL spirv-val REQUIRED)

# kestrune_embed_spirv(TARGET NAME SPV): adds the module file SPV (made by a custom command of the
# same folder) to TARGET as the array RO64::ShaderModules::NAME, declared in
# "ro64/shaders/modules/NAME.h". The modules of the shader build step, and test fixtures, use it.
function(kestrune_embed_spirv target name module)
  set(array_source ${CMAKE_BINARY_DIR}/ro64/shaders/${name}.spv.cpp)
  set(array_header ${CMAKE_BINARY_DIR}/generated/ro64/shaders/modules/${name}.h)
  add_custom_command(OUTPUT ${array_source} ${array_header}
    COMMAND ro64_spirv_embed ${module} ${name} ${array_source} ${array_header}
    DEPENDS ${module} ro64_spirv_embed
    COMMENT "Embedding shader ${name}" VERBATIM)
  target_sources(${target} PRIVATE ${array_source} ${array_header})
endfunction()

# The build step's commands of every module, for the build benchmark, which runs them again in a
# folder of its own: one line per command, "module<TAB>argument<TAB>...", in the order they run,
# with the intermediate folder written as @WORK@. Tool targets are generator expressions, so the
# list is written out with file(GENERATE) (kestrune_write_shader_build_commands).
function(_kestrune_shader_manifest name)
  set(work ${CMAKE_BINARY_DIR}/ro64/shaders/intermediate)
  set(line ${name})
  foreach(argument ${ARGN})
    string(REPLACE "${work}" "@WORK@" argument "${argument}")
    string(APPEND line "\t${argument}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_SHADER_BUILD_COMMANDS "${line}")
endfunction()

# kestrune_write_shader_build_commands(FILE): writes the commands of every module made so far.
function(kestrune_write_shader_build_commands file)
  get_property(lines GLOBAL PROPERTY KESTRUNE_SHADER_BUILD_COMMANDS)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${file} CONTENT "${content}\n")
endfunction()

function(kestrune_shader_module target name)
  cmake_parse_arguments(ARG "DUAL_SOURCE;SPECIALIZATION" "SOURCE;STAGE;ENTRY" "DEFINES;NONUNIFORM_SETS;OPTIMIZE"
                        ${ARGN})
  if(NOT ARG_SOURCE OR NOT ARG_STAGE OR NOT ARG_ENTRY)
    message(FATAL_ERROR "kestrune_shader_module(${name}): SOURCE, STAGE and ENTRY are required")
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set(work ${CMAKE_BINARY_DIR}/ro64/shaders/intermediate)
  set(compiled ${work}/${name}.glslang.spv)
  set(module ${CMAKE_BINARY_DIR}/ro64/shaders/${name}.spv)

  set(defines "")
  foreach(define ${ARG_DEFINES})
    list(APPEND defines -D${define})
  endforeach()
  set(compile_command ${KESTRUNE_GLSLANG} -D -V --target-env vulkan1.1 --no-storage-format -S ${ARG_STAGE}
      -e ${ARG_ENTRY} -I${CMAKE_SOURCE_DIR} ${defines} --depfile ${work}/${name}.d -o ${compiled} ${source})
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${compile_command}
    DEPENDS ${source}
    DEPFILE ${work}/${name}.d
    COMMENT "Compiling shader ${name}" VERBATIM)
  _kestrune_shader_manifest(${name} ${compile_command})

  set(patch_commands "")
  set(optimizer_input ${compiled})
  if(ARG_DUAL_SOURCE OR ARG_NONUNIFORM_SETS)
    set(patch_arguments "")
    if(ARG_DUAL_SOURCE)
      list(APPEND patch_arguments --dual-source)
    endif()
    foreach(set ${ARG_NONUNIFORM_SETS})
      list(APPEND patch_arguments --nonuniform-set ${set})
    endforeach()
    set(optimizer_input ${work}/${name}.patched.spv)
    set(patch_commands COMMAND ro64_spirv_patch ${compiled} ${optimizer_input} ${patch_arguments})
    _kestrune_shader_manifest(${name} $<TARGET_FILE:ro64_spirv_patch> ${compiled} ${optimizer_input}
                              ${patch_arguments})
  endif()
  set(optimize -O)
  if(ARG_OPTIMIZE)
    set(optimize ${ARG_OPTIMIZE})
  endif()
  set(optimize_command ${KESTRUNE_SPIRV_OPT} --target-env=vulkan1.1 ${optimize} ${optimizer_input}
      -o ${work}/${name}.spv)
  set(validate_command ${KESTRUNE_SPIRV_VAL} --target-env vulkan1.1 ${work}/${name}.spv)
  _kestrune_shader_manifest(${name} ${optimize_command})
  _kestrune_shader_manifest(${name} ${validate_command})
  set(check_commands "")
  if(ARG_SPECIALIZATION)
    set(check_commands COMMAND ro64_spirv_check ${work}/${name}.spv)
    _kestrune_shader_manifest(${name} $<TARGET_FILE:ro64_spirv_check> ${work}/${name}.spv)
  endif()
  # The module is written under a temporary name and renamed once it has passed every check, so
  # that a module that failed is never taken for a finished one.
  add_custom_command(OUTPUT ${module}
    ${patch_commands}
    COMMAND ${optimize_command}
    COMMAND ${validate_command}
    ${check_commands}
    COMMAND ${CMAKE_COMMAND} -E rename ${work}/${name}.spv ${module}
    DEPENDS ${compiled} ro64_spirv_patch ro64_spirv_check
    COMMENT "Optimising and validating shader ${name}" VERBATIM)
  kestrune_embed_spirv(${target} ${name} ${module})
endfunction()
