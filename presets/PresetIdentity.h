#pragma once

#include <juce_core/juce_core.h>

// The identity of the preset that the current settings came from.
struct PresetInfo
{
    juce::String name;
    juce::String author;
    juce::String tags;
    // The page changed a control since the preset was loaded or saved.
    bool modified = false;
    // The user file the settings were loaded from or last saved to; none
    // after a factory preset, a host state or a delete. SAVE writes this
    // file, so two user files holding one preset name never stand in for
    // each other.
    juce::File file;
};

// Name, author and tags hold at most this many characters wherever they are
// set or written (the identity, a preset record to be saved, a listed user
// file), so what one path accepts every other takes back unchanged.
constexpr int maxPresetIdentityLength = 256;

// The text as an identity string: cut to maxPresetIdentityLength characters,
// and every character that no UTF-8 text can hold (a surrogate half or a value
// beyond U+10FFFF, which a \u escape from the page or a character reference
// in a host state can spell) replaced by U+FFFD.
juce::String limitPresetIdentityText (const juce::String& text);

// The text with every character that no UTF-8 text can hold replaced by
// U+FFFD, and nothing cut: for the notes, which have no identity bound.
juce::String withUnicodeScalarsOnly (const juce::String& text);

// The same for the three strings of an identity.
PresetInfo limitPresetIdentity (PresetInfo info);

// The DSP build number as version text: 1000 gives "v1.0.0", 927 "v0.9.27";
// a negative number gives empty text.
juce::String formatDspVersion (int buildNumber);
