// The control walk: paths, the three kinds of control, and parameters made
// from the first declaration of each path.

#include "core/FaustPathWalker.h"

#include <gtest/gtest.h>

namespace
{
// Replays a fixed list of declarations, like a generated module would.
void walkDeclarations (FaustPathWalker& walker, float* zones)
{
    walker.openVerticalBox ("Vantorel");
    // This declaration has no zone and comes before any control, so it must not attach metadata to
    // a control.
    walker.declare (nullptr, "2", "");
    walker.openHorizontalBox ("Play");
    walker.declare (&zones[0], "0", "");
    walker.declare (&zones[0], "unit", "cents");
    walker.addHorizontalSlider ("Uni Detune", &zones[0], 12, 0, 50, 0.1f);
    // The "hidden" key on zones[1] sends "pin" to hiddenControls instead of controls.
    walker.declare (&zones[1], "hidden", "");
    walker.addHorizontalSlider ("pin", &zones[1], 0, 0, 0, 1);
    // The expected paths show each space, slash, parenthesis and '#' becoming an underscore. For
    // example, "Sync (hard)" becomes "Sync__hard_".
    walker.addCheckButton ("Sync (hard)", &zones[2]);
    walker.addNumEntry ("A/B", &zones[3], 1, 0, 3, 1);
    walker.closeBox();
    walker.openHorizontalBox ("In/Out");
    walker.addButton ("Go#1", &zones[4]);
    walker.closeBox();
    // "freq" and "gate" become voiceControls keyed by bare name rather than parameters.
    walker.addHorizontalSlider ("freq", &zones[5], 440, 20, 10000, 0.01f);
    walker.addButton ("gate", &zones[6]);
    walker.closeBox();
}
} // namespace

TEST (FaustPathWalker, SortsControlsIntoParametersVoiceControlsAndHiddenZones)
{
    float zones[7]{};
    FaustPathWalker walker;
    walkDeclarations (walker, zones);

    struct Expected
    {
        const char* path;
        float* zone;
        float init, min, max, step;
        bool isButton;
    };
    // Controls keep declaration order. Buttons and check buttons both get init 0, range 0 to 1,
    // and step 0.
    const Expected expected[] = {
        {"/Vantorel/Play/Uni_Detune", &zones[0], 12, 0, 50, 0.1f, false},
        {"/Vantorel/Play/Sync__hard_", &zones[2], 0, 0, 1, 0, true},
        {"/Vantorel/Play/A_B", &zones[3], 1, 0, 3, 1, false},
        {"/Vantorel/In_Out/Go_1", &zones[4], 0, 0, 1, 0, true},
    };

    ASSERT_EQ (walker.controls.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& c = walker.controls[i];
        EXPECT_EQ (c.path, expected[i].path);
        EXPECT_EQ (c.zone, expected[i].zone);
        EXPECT_EQ (c.init, expected[i].init);
        EXPECT_EQ (c.min, expected[i].min);
        EXPECT_EQ (c.max, expected[i].max);
        EXPECT_EQ (c.step, expected[i].step);
        EXPECT_EQ (c.isButton, expected[i].isButton);
    }

    ASSERT_EQ (walker.hiddenControls.size(), 1u);
    EXPECT_EQ (walker.hiddenControls[0].path, "/Vantorel/Play/pin");
    EXPECT_EQ (walker.hiddenControls[0].zone, &zones[1]);

    EXPECT_EQ (walker.voiceControls.size(), 2u);
    EXPECT_EQ (walker.voiceControls["freq"], &zones[5]);
    EXPECT_EQ (walker.voiceControls["gate"], &zones[6]);
}

// A walk whose outer box is not "Vantorel" still gets paths under "/Vantorel".
TEST (FaustPathWalker, PrefixesPathsOfModulesWithoutTheTopGroup)
{
    float rate = 0, gate = 0;
    FaustPathWalker walker;
    walker.openHorizontalBox ("Ensemble");
    walker.addHorizontalSlider ("Rate", &rate, 0.3f, 0.2f, 3, 0.001f);
    // A "gate" in an effect module is a voice control of that walker too.
    walker.addButton ("gate", &gate);
    walker.closeBox();

    ASSERT_EQ (walker.controls.size(), 1u);
    EXPECT_EQ (walker.controls[0].path, "/Vantorel/Ensemble/Rate");
    EXPECT_EQ (walker.voiceControls.at ("gate"), &gate);
}
