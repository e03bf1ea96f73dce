# The framework's VST3 wrapper is compiled from a patched copy in the build
# tree; the installed framework is not touched. Each file in patches/ opens
# with what it mends and why; they are applied in the order listed below.
#
# Call after vantorel_find_framework() (FrameworkPatches.cmake): the
# wrapper's interface library then takes its source from the copy. The copy
# is made again whenever a patch or the installed wrapper changes; a patch
# that no longer applies stops the configuration instead of building the
# wrapper without it.

include(${CMAKE_CURRENT_LIST_DIR}/FrameworkPatches.cmake)

get_target_property(juce_modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(wrapper_source_dir ${juce_modules_dir}/juce_audio_plugin_client)
set(wrapper_source ${wrapper_source_dir}/VST3/juce_VST3_Wrapper.cpp)
set(wrapper_patches
    ${CMAKE_CURRENT_LIST_DIR}/patches/vst3-wrapper-state-bounds.patch
    ${CMAKE_CURRENT_LIST_DIR}/patches/vst3-wrapper-deferred-restart.patch
    ${CMAKE_CURRENT_LIST_DIR}/patches/vst3-wrapper-component-state-answer.patch)
set(patched_dir ${CMAKE_BINARY_DIR}/patched/juce_audio_plugin_client)

# The framework's file has CR LF line ends; the patches are written against LF.
file(READ ${wrapper_source} wrapper_text)
string(REPLACE "\r\n" "\n" wrapper_text "${wrapper_text}")
file(WRITE ${patched_dir}/VST3/juce_VST3_Wrapper.cpp "${wrapper_text}")

vantorel_apply_patches(${patched_dir} VST3/juce_VST3_Wrapper.cpp ${wrapper_source} ${wrapper_patches})

# The unity file the framework compiles for the VST3 format, pointing at the
# copy. The wrapper's own relative includes ("../utility/...") still resolve
# against the installed module through the include directory below.
file(WRITE ${patched_dir}/juce_audio_plugin_client_VST3.cpp "#include \"VST3/juce_VST3_Wrapper.cpp\"\n")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY
    INTERFACE_SOURCES ${patched_dir}/juce_audio_plugin_client_VST3.cpp)
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE ${wrapper_source_dir}/VST3)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wrapper_patches} ${wrapper_source})
