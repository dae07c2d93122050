# Runs spirv-val on every module that the shader build step finished (FOLDER/*.spv), so that a
# module made or changed outside the build step's own checks is caught too. The assembly fixtures
# of the parser tests are malformed on purpose and live elsewhere.
#   cmake -DSPIRV_VAL=... -DFOLDER=... -P validate_modules.cmake
file(GLOB modules ${FOLDER}/*.spv)
list(LENGTH modules count)
if(count EQUAL 0)
  message(FATAL_ERROR "no modules in ${FOLDER}")
endif()
set(failed "")
foreach(module ${modules})
  execute_process(COMMAND ${SPIRV_VAL} --target-env vulkan1.1 ${module} RESULT_VARIABLE result
                  ERROR_VARIABLE errors OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failed ${module})
    message("${module}: ${errors}${output}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "modules that spirv-val rejects: ${failed}")
endif()
message("${count} modules pass spirv-val")
