#pragma once

#include <juce_core/juce_core.h>

// The identity of the preset that the current settings came from.
struct PresetInfo
{
    juce::String name;
    juce::String author;
    juce::String tags;
    bool modified = false;
};

// The DSP build number as version text: 1000 gives "v1.0.0", 927 "v0.9.27";
// a negative number gives empty text.
juce::String formatDspVersion (int buildNumber);
