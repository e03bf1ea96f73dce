// Compiled with JUCE_PLUGINHOST_LV2=1 (this file alone, see CMakeLists.txt):
// the framework code that the plug-in links leaves LV2 hosting out, so the
// benchmark compiles the LV2 format's implementation here, and its support
// libraries in their own unit.

// The framework's own unit for this code sets these before any header: the
// LV2 format's editor side needs the platform's window headers.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PeerSynth.h"

#include <juce_gui_extra/juce_gui_extra.h>

// The format's implementation relies on this helper being declared first.
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>

#include <cstdlib>

namespace vanto::bench
{
std::unique_ptr<juce::AudioPluginInstance> loadPeer (double rate, int blockSize, juce::String& error)
{
    // The peer's library links a GUI toolkit that wants a display unless
    // told to draw off screen.
    ::setenv ("QT_QPA_PLATFORM", "offscreen", 0);

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, peerUri);
    if (found.isEmpty())
    {
        error = juce::String ("no LV2 plug-in ") + peerUri + " (Debian package synthv1-lv2)";
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    instance->enableAllBuses();
    instance->setPlayConfigDetails (0, 2, rate, blockSize);
    instance->prepareToPlay (rate, blockSize);
    if (instance->getTotalNumOutputChannels() < 1)
    {
        error = "the peer has no audio output";
        return nullptr;
    }
    return instance;
}
} // namespace vanto::bench
