#pragma once

// The peer polysynth of the benchmark: synthv1's LV2 plug-in, hosted through
// the framework's LV2 format, which only the benchmark compiles in.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vanto::bench
{
// The LV2 URI of Debian's synthv1-lv2.
inline constexpr const char* peerUri = "http://synthv1.sourceforge.net/lv2";

// Loads the peer at its default settings, prepared for the rate and block
// size; on failure returns nothing and says why in `error`.
std::unique_ptr<juce::AudioPluginInstance> loadPeer (double rate, int blockSize, juce::String& error);
} // namespace vanto::bench
