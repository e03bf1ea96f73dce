#include "core/VantorelAudioProcessor.h"
#include "presets/PresetIdentity.h"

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
