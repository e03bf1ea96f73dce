/*
 * Turns a DSP build number into version text and makes identity strings UTF-8-safe: one shared
 * helper copies characters up to a limit, replacing surrogate halves and values above U+10FFFF
 * with U+FFFD, and the wrappers apply it with the identity bound, with no bound, or to an
 * identity's three strings.
 */
#include "presets/PresetIdentity.h"

#include <limits>

juce::String formatDspVersion (int buildNumber)
{
    if (buildNumber < 0)
        return {};

    // Thousands, hundreds, then the last two digits: 1234 gives "v1.2.34".
    return "v" + juce::String (buildNumber / 1000) + "." + juce::String ((buildNumber % 1000) / 100) + "." +
           juce::String (buildNumber % 100);
}

namespace
{
juce::String scalarValuesOnly (const juce::String& text, int maxLength)
{
    juce::String limited;
    int count = 0;

    for (auto c : text)
    {
        // Counting before appending keeps exactly maxLength characters.
        if (++count > maxLength)
            break;

        const bool isScalarValue = c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
        limited += juce::String::charToString (isScalarValue ? c : (juce::juce_wchar)0xfffd);
    }

    return limited;
}
} // namespace

juce::String limitPresetIdentityText (const juce::String& text)
{
    return scalarValuesOnly (text, maxPresetIdentityLength);
}

juce::String withUnicodeScalarsOnly (const juce::String& text)
{
    return scalarValuesOnly (text, std::numeric_limits<int>::max());
}

PresetInfo limitPresetIdentity (PresetInfo info)
{
    info.name = limitPresetIdentityText (info.name);
    info.author = limitPresetIdentityText (info.author);
    info.tags = limitPresetIdentityText (info.tags);
    return info;
}
