# The framework's X11 window code (juce_gui_basics) and its window embedding
# (juce_gui_extra) are compiled from patched copies in the build tree; the
# installed framework is not touched. Every target that compiles these modules
# (the plug-in through the engine library, the tools and the tests) gets the
# copies. Each patch opens with what it mends and why.
#
# Call after vantorel_find_framework() (FrameworkPatches.cmake). The copies
# are made again whenever a patch or an installed file changes; a patch that
# no longer applies stops the configuration instead of building the module
# without it.

include(${CMAKE_CURRENT_LIST_DIR}/FrameworkPatches.cmake)

get_target_property(juce_modules_dir juce::juce_gui_basics INTERFACE_JUCE_MODULE_PATH)
set(patched_modules_dir ${CMAKE_BINARY_DIR}/patched)

# Copies <module>/<file> of the installed framework to the build tree with LF
# line ends (the patches are written against LF) and applies the patches.
function(vantorel_patch_framework_file module file)
    set(source ${juce_modules_dir}/${module}/${file})
    set(copy_dir ${patched_modules_dir}/${module})
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE ${copy_dir}/${file} "${text}")

    vantorel_apply_patches(${copy_dir} ${file} ${source} ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN} ${source})
endfunction()

# Writes a copy of the module's unity source in which the patched file is
# included from the build tree and every other file of the module from the
# installed framework, and makes the module's interface library compile it
# instead of the installed one.
function(vantorel_use_patched_module module patched_file)
    set(unity ${juce_modules_dir}/${module}/${module}.cpp)
    file(READ ${unity} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${juce_modules_dir}/${module}/\\1\"" text "${text}")
    string(REPLACE "#include \"${juce_modules_dir}/${module}/${patched_file}\""
                   "#include \"${patched_modules_dir}/${module}/${patched_file}\"" patched_text "${text}")
    if(patched_text STREQUAL text)
        message(FATAL_ERROR "${unity} no longer includes ${patched_file}")
    endif()
    file(WRITE ${patched_modules_dir}/${module}/${module}.cpp "${patched_text}")

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^.*/${module}/${module}\\.cpp$" "${patched_modules_dir}/${module}/${module}.cpp")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${sources})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unity})
endfunction()

vantorel_patch_framework_file(juce_gui_basics native/x11/juce_linux_XWindowSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/patches/x11-error-traps.patch)
vantorel_patch_framework_file(juce_gui_extra native/juce_linux_XEmbedComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/patches/xembed-error-traps.patch)
vantorel_use_patched_module(juce_gui_basics native/x11/juce_linux_XWindowSystem.cpp)
vantorel_use_patched_module(juce_gui_extra native/juce_linux_XEmbedComponent.cpp)
