// The master stage: volume curve, hard limit, fade-in after init, and the
// controls that carry settings without touching the signal.

#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

using namespace vanto::test;

namespace
{
constexpr int rate = 48000;
// Two seconds: the volume smoother (time constant 1/44.1 s) has long settled.
constexpr int settled = 2 * rate;

std::vector<float> constant (float value)
{
    return std::vector<float> ((size_t)settled, value);
}

struct LevelCase
{
    float volume;
    float input;
    float expected;
};
} // namespace

TEST (MasterStage, SettledOutputFollowsTheVolumeCurveAndTheLimit)
{
    // Expected levels are 0.35 times volume to the power 1.53, held to ±2. Volume 1 with input 10
    // would give 3.5 and is held at 2, while input 5.7 gives 0.35·5.7 = 1.995, just inside the
    // limit.
    const LevelCase cases[] = {
        {1.0f, 1.0f, 0.35f},
        {0.8f, 1.0f, 0.35f * std::pow (0.8f, 1.53f)}, // 0.2488
        {0.5f, 1.0f, 0.35f * std::pow (0.5f, 1.53f)}, // 0.1212
        {0.0f, 1.0f, 0.0f},
        {1.0f, 10.0f, 2.0f},
        {1.0f, -10.0f, -2.0f},
        {1.0f, 5.7f, 1.995f},
        {1.5f, 1.0f, 0.35f}, // volume above its range acts as 1
        {-0.5f, 1.0f, 0.0f}, // and below as 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("volume " + std::to_string (c.volume) + ", input " + std::to_string (c.input));
        auto master = ModuleRunner::make<VantoMasterDSP> (rate);
        master.set ("/Vantorel/Master/Volume", c.volume);

        // The right input is the negated left, so the checks below show that the curve and the
        // limit act the same on both sides and for both signs.
        const auto out = master.render (settled, {constant (c.input), constant (-c.input)});

        EXPECT_NEAR (out[0].back(), c.expected, 1e-4f);
        EXPECT_NEAR (out[1].back(), -c.expected, 1e-4f);
        // At zero volume the output must be exactly zero, not merely close to it.
        if (c.volume <= 0.0f)
            EXPECT_EQ (out[0].back(), 0.0f);
    }
}

TEST (MasterStage, FadesInFromSilenceAfterInitAtEveryRate)
{
    for (int sampleRate : {44100, 48000, 96000, 192000})
    {
        SCOPED_TRACE (sampleRate);
        auto master = ModuleRunner::make<VantoMasterDSP> (sampleRate);
        master.set ("/Vantorel/Master/Volume", 1.0f);

        const auto out = master.render (sampleRate, {std::vector<float> ((size_t)sampleRate, 1.0f)});

        // The first sample has to lie below 1 % of full level, which shows the fade starts from
        // silence.
        EXPECT_LT (out[0][0], 0.35f * 0.01f);
        // One time constant (1/44.1 s) after init the smoothed volume is at 1 - 1/e.
        const auto oneTau = (size_t)std::lround (sampleRate / 44.1);
        // At 48 kHz one time constant is 1088 frames (48000/44.1 = 1088.4). A smoothed volume of
        // 0.632 raised to 1.53 and scaled by 0.35 gives about 0.173.
        EXPECT_NEAR (out[0][oneTau], 0.35f * std::pow (1.0f - std::exp (-1.0f), 1.53f), 0.01f);
        EXPECT_NEAR (out[0].back(), 0.35f, 1e-4f);
    }
}

TEST (MasterStage, SidesStayApartAndSettingsChangeNoSample)
{
    const auto left = testNoise (settled, 3);
    // The right input gets no samples, so its output has to stay at zero, with nothing leaking
    // across from the left.
    const auto reference = ModuleRunner::make<VantoMasterDSP> (rate).render (settled, {left, {}});

    EXPECT_EQ (peakOf (reference[1]), 0.0f);

    auto changed = ModuleRunner::make<VantoMasterDSP> (rate);
    changed.set ("/Vantorel/Settings/Osc_Character", 1.0f);
    changed.set ("/Vantorel/Settings/Filter_Model", 0.0f);
    changed.set ("/Vantorel/Meta/Version", 1234.0f);
    const auto out = changed.render (settled, {left, {}});

    // Exact equality: the settings controls must leave every left sample unchanged.
    EXPECT_EQ (out[0], reference[0]);
    EXPECT_EQ (peakOf (out[1]), 0.0f);
}

TEST (MasterStage, BuildNumberReadsOneThousandAfterEveryReset)
{
    auto master = ModuleRunner::make<VantoMasterDSP> (rate);
    EXPECT_EQ (master.zone ("/Vantorel/Meta/Version"), 1000.0f);

    master.set ("/Vantorel/Meta/Version", 5.0f);
    // Both init and instanceResetUserInterface put the version value back to 1000, overwriting the
    // 5 set just before each.
    master.get().init (rate);
    EXPECT_EQ (master.zone ("/Vantorel/Meta/Version"), 1000.0f);

    master.set ("/Vantorel/Meta/Version", 5.0f);
    master.get().instanceResetUserInterface();
    EXPECT_EQ (master.zone ("/Vantorel/Meta/Version"), 1000.0f);
}
