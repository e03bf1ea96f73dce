# Patching copies of the framework's files in the build tree (see
# PatchedVst3Wrapper.cmake and PatchedX11Windowing.cmake).

find_program(VANTOREL_PATCH_EXECUTABLE patch REQUIRED)

# Applies the patches, in the order given, to <file> in <directory>, a copy
# of the installed framework's <installed file>; a patch that does not apply
# stops the configuration instead of building without it.
function(vantorel_apply_patches directory file installed_file)
    foreach(framework_patch IN LISTS ARGN)
        execute_process(
            COMMAND ${VANTOREL_PATCH_EXECUTABLE} --batch --forward --quiet --no-backup-if-mismatch
                    ${file} ${framework_patch}
            WORKING_DIRECTORY ${directory}
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "${framework_patch} does not apply to ${installed_file}:\n${patch_output}")
        endif()
    endforeach()
endfunction()
