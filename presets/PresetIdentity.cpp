#include "presets/PresetIdentity.h"

juce::String formatDspVersion (int buildNumber)
{
    if (buildNumber < 0)
        return {};

    return "v" + juce::String (buildNumber / 1000) + "." + juce::String ((buildNumber % 1000) / 100) + "." +
           juce::String (buildNumber % 100);
}

juce::String limitPresetIdentityText (const juce::String& text)
{
    juce::String limited;
    int count = 0;

    for (auto c : text)
    {
        if (++count > maxPresetIdentityLength)
            break;

        const bool isScalarValue = c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
        limited += juce::String::charToString (isScalarValue ? c : (juce::juce_wchar)0xfffd);
    }

    return limited;
}

PresetInfo limitPresetIdentity (PresetInfo info)
{
    info.name = limitPresetIdentityText (info.name);
    info.author = limitPresetIdentityText (info.author);
    info.tags = limitPresetIdentityText (info.tags);
    return info;
}
