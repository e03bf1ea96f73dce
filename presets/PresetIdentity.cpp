#include "presets/PresetIdentity.h"

juce::String formatDspVersion (int buildNumber)
{
    if (buildNumber < 0)
        return {};

    return "v" + juce::String (buildNumber / 1000) + "." + juce::String ((buildNumber % 1000) / 100) + "." +
           juce::String (buildNumber % 100);
}
