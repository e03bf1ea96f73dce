#include "ScopedTempFolder.h"
#include "core/VantorelAudioProcessor.h"
#include "presets/PresetFile.h"
#include "presets/PresetIdentity.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetSchema.h"

#include <gtest/gtest.h>

TEST (FormatDspVersion, SplitsTheBuildNumberIntoMajorMinorPatch)
{
    const std::pair<int, const char*> cases[] = {
        {1000, "v1.0.0"},
        {927, "v0.9.27"},
        {1205, "v1.2.5"},
        {12345, "v12.3.45"},
        {0, "v0.0.0"},
        {99, "v0.0.99"},
        {-1, ""},
        {std::numeric_limits<int>::min(), ""},
        {std::numeric_limits<int>::max(), "v2147483.6.47"},
    };

    for (auto [number, text] : cases)
        EXPECT_EQ (formatDspVersion (number), juce::String (text)) << number;
}

TEST (PresetIdentity, StartsAsInitAndCountsEveryChange)
{
    VantorelAudioProcessor processor;
    auto info = processor.getCurrentPresetInfo();
    EXPECT_EQ (info.name + "|" + info.author + "|" + info.tags, "Init|Korrimath|init");
    EXPECT_FALSE (info.modified);
    EXPECT_EQ (processor.getPresetRevision(), 0);

    // The same identity set twice still counts twice.
    for (int i = 1; i <= 2; ++i)
    {
        processor.setCurrentPresetInfo ({"Pad", "Me", "warm", false});
        EXPECT_EQ (processor.getPresetRevision(), i);
    }

    info = processor.getCurrentPresetInfo();
    EXPECT_EQ (info.name + "|" + info.author + "|" + info.tags, "Pad|Me|warm");
}

// Name, author and tags hold at most 256 characters wherever they are set or
// written: the identity, a preset record about to be saved, a listed user file.
TEST (PresetIdentity, StringsAreCutTheSameOnEveryPath)
{
    const auto longText = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300);
    const auto cut = longText.substring (0, 256);
    const auto at256 = cut.toStdString();

    VantorelAudioProcessor processor;
    processor.setCurrentPresetInfo ({longText, longText, longText, false});
    const auto info = processor.getCurrentPresetInfo();
    EXPECT_EQ (info.name + "|" + info.author + "|" + info.tags, cut + "|" + cut + "|" + cut);

    const auto record =
        processor.getPresetSchema().makePresetRecord ({}, longText.toStdString(), longText.toStdString(), "short");
    EXPECT_EQ (record.name, at256);
    EXPECT_EQ (record.author, at256);
    EXPECT_EQ (record.tags, "short");

    ScopedTempFolder temp;
    auto file = temp.folder.getChildFile ("long.krmpreset");
    auto written = record;
    written.name = written.author = written.tags = longText.toStdString();
    ASSERT_TRUE (file.replaceWithText (presetToJson (written)));
    const auto entries = scanUserPresets (temp.folder, "Vantorel", [] (const juce::String&) {});
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name + "|" + entries[0].author + "|" + entries[0].tags, cut + "|" + cut + "|" + cut);
}

// What a page's \u escape or a state's character reference can spell but no
// UTF-8 text holds (surrogate halves, values beyond U+10FFFF) becomes U+FFFD,
// so a preset file saved from it is one the scan reads.
TEST (PresetIdentity, CharactersOutsideUnicodeAreReplaced)
{
    const juce::juce_wchar replacement = 0xfffd;
    const std::pair<juce::juce_wchar, juce::juce_wchar> cases[] = {
        {0xd800, replacement}, {0xdfff, replacement}, {0x110000, replacement},
        {0xd7ff, 0xd7ff},      {0xe000, 0xe000},      {0x10ffff, 0x10ffff},
    };

    VantorelAudioProcessor processor;
    for (const auto& [given, kept] : cases)
    {
        const auto text = "a" + juce::String::charToString (given) + "b";
        processor.setCurrentPresetInfo ({text, text, text, false});
        EXPECT_EQ (processor.getCurrentPresetInfo().tags, "a" + juce::String::charToString (kept) + "b") << given;
        const auto record = processor.getPresetSchema().makePresetRecord ({}, text.toStdString(), "", "");
        EXPECT_EQ (juce::String::fromUTF8 (record.name.c_str()), "a" + juce::String::charToString (kept) + "b")
            << given;
    }
}
