# Patching copies of the framework's files in the build tree (see
# PatchedVst3Wrapper.cmake and PatchedX11Windowing.cmake).

find_program(VANTOREL_PATCH_EXECUTABLE patch REQUIRED)

# The framework version whose files the patches in patches/ were made
# against. Other versions rename or rework those files, so the build asks for
# this one: a patch that stopped applying would leave the code unmended, or
# mend it in the wrong place.
set(VANTOREL_JUCE_VERSION 7.0.5)

# Finds that version of the framework, or stops the configuration saying
# which version it needs and which it found.
macro(vantorel_find_framework)
    find_package(JUCE ${VANTOREL_JUCE_VERSION} EXACT CONFIG QUIET)
    if(NOT JUCE_FOUND)
        if(JUCE_CONSIDERED_VERSIONS)
            set(vantorel_juce_found "found only JUCE ${JUCE_CONSIDERED_VERSIONS} (${JUCE_CONSIDERED_CONFIGS})")
        else()
            set(vantorel_juce_found "found no JUCE")
        endif()
        message(FATAL_ERROR
            "Vantorel needs JUCE ${VANTOREL_JUCE_VERSION}, the version its framework patches (cmake/patches) were "
            "made for; ${vantorel_juce_found}. Install JUCE ${VANTOREL_JUCE_VERSION} (on Debian 12 the package "
            "juce-modules-source) or set JUCE_DIR to the folder of its JUCEConfig.cmake.")
    endif()
endmacro()

# Applies the patches, in the order given, to <file> in <directory>, a copy
# of the installed framework's <installed file>. Each hunk must fit exactly
# where its surroundings say (no fuzz: patch would otherwise place a hunk
# whose context lines differ and report success); a patch that does not
# apply stops the configuration instead of building without it.
function(vantorel_apply_patches directory file installed_file)
    foreach(framework_patch IN LISTS ARGN)
        execute_process(
            COMMAND ${VANTOREL_PATCH_EXECUTABLE} --batch --forward --fuzz=0 --quiet --no-backup-if-mismatch
                    --reject-file=-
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
