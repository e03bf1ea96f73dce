#include "presets/PresetIdentity.h"

#include <gtest/gtest.h>

TEST (FormatDspVersion, SplitsTheBuildNumberIntoMajorMinorPatch)
{
    const std::pair<int, const char*> cases[] = {
        { 1000, "v1.0.0" }, { 927, "v0.9.27" }, { 1205, "v1.2.5" }, { 12345, "v12.3.45" },
        { 0, "v0.0.0" },    { 99, "v0.0.99" },  { -1, "" },
    };

    for (auto [number, text] : cases)
        EXPECT_EQ (formatDspVersion (number), juce::String (text)) << number;
}
