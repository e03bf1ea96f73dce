// The spring tank on its own, through the test build of the four tanks
// (springTanks): each tank brings out its output y, its delay read r, the
// shelved loop signal s and the loop return fb = g*s.

#include "tools/common/ModuleRunner.h"

#include <VantoSpringTanksDSP.h>

#include <gtest/gtest.h>

#include <array>

using namespace vanto::test;

namespace
{
using Tanks = vanto::generated::VantoSpringTanksDSP;

constexpr const char* sizePath = "/Vantorel/Nebula/Reverb_Size";
constexpr int tankCount = 4;
const char* const tankNames[tankCount] = {"L1", "L2", "R1", "R2"};

// Channels of one tank in the test build.
struct TankSignals
{
    const std::vector<float>& y;
    const std::vector<float>& r;
    const std::vector<float>& s;
    const std::vector<float>& fb;
};

TankSignals tank (const ModuleRunner::Signals& out, int index)
{
    const auto base = (size_t)index * 4;
    return {out[base], out[base + 1], out[base + 2], out[base + 3]};
}

std::vector<float> click (int count, float amplitude = 1.0f)
{
    std::vector<float> x ((size_t)count, 0.0f);
    x[0] = amplitude;
    return x;
}
} // namespace

TEST (SpringTank, SilentInputGivesExactSilence)
{
    for (int rate : {8000, 48000, 192000})
        for (float size : {0.0f, 1.0f})
        {
            auto runner = ModuleRunner (std::make_unique<Tanks>(), rate);
            runner.set (sizePath, size);
            for (const auto& output : runner.render (20000))
                ASSERT_EQ (peakOf (output), 0.0f) << "rate " << rate << ", size " << size;
        }
}

// Every stage is a function of z^-N: until the loop returns, a click leaves
// the chain only at multiples of the stage length N.
TEST (SpringTank, StageLengthIsAnEighthOfAMillisecondRounded)
{
    struct Case
    {
        int rate, stage;
    };
    for (auto [rate, stage] : {Case{8000, 1}, Case{11025, 1}, Case{22050, 3}, Case{44100, 6}, Case{48000, 6},
                               Case{88200, 11}, Case{96000, 12}, Case{192000, 24}, Case{384000, 24}})
    {
        auto runner = ModuleRunner (std::make_unique<Tanks>(), rate);
        const int loopReturn = (int)(0.035221 * std::min (rate, 192000)); // first read of tank L1
        const auto y = tank (runner.render (loopReturn + 1, {click (loopReturn + 1)}), 0).y;

        EXPECT_NE (y[0], 0.0f) << "the click leaves the tank at once, rate " << rate;
        EXPECT_NE (y[(size_t)stage], 0.0f) << "rate " << rate;
        for (int n = 1; n <= loopReturn; ++n)
            if (n % stage != 0)
                ASSERT_EQ (y[(size_t)n], 0.0f) << "sample " << n << ", rate " << rate;
    }
}

// The read sees the tank's output D + 1 samples back, linearly interpolated:
// its first two samples after a click give both weights and so D.
TEST (SpringTank, DelayReadFollowsTheRate)
{
    struct Case
    {
        int rate;
        std::array<double, tankCount> delay;
    };
    const Case cases[] = {
        {50, {4.0, 4.0, 4.0, 4.0}}, // the floor of 4 samples
        {22050, {776.62305, 891.28305, 787.68774, 903.83832}},
        {48000, {1690.6079, 1940.2081, 1714.6943, 1967.5393}},
        {192000, {6762.4316, 7760.8325, 6858.7773, 7870.1572}},
        {384000, {6762.4316, 7760.8325, 6858.7773, 7870.1572}},
    };

    for (const auto& c : cases)
    {
        auto runner = ModuleRunner (std::make_unique<Tanks>(), c.rate);
        const auto out = runner.render (8000, {click (8000)});
        for (int t = 0; t < tankCount; ++t)
        {
            const auto signals = tank (out, t);
            const auto first =
                (size_t)std::distance (signals.r.begin(), std::find_if (signals.r.begin(), signals.r.end(),
                                                                        [] (float v) { return v != 0.0f; }));
            ASSERT_LT (first, signals.r.size()) << tankNames[t] << " at " << c.rate;

            // r[first] = wNear*y[0]; r[first + 1] = wNear*y[1] + wFar*y[0].
            const double wNear = (double)signals.r[first] / signals.y[0];
            const double wFar = ((double)signals.r[first + 1] - wNear * signals.y[1]) / signals.y[0];
            const double measured = (double)first - 1.0 + wFar;

            EXPECT_NEAR (wNear + wFar, 1.0, 1e-5) << tankNames[t] << " at " << c.rate;
            EXPECT_NEAR (measured, c.delay[(size_t)t], 2e-3) << tankNames[t] << " at " << c.rate;
        }
    }
}

TEST (SpringTank, DecayGainsFollowTheSize)
{
    struct Case
    {
        float size;
        std::array<double, tankCount> gain;
    };
    const Case cases[] = {
        {0.0f, {0.829891, 0.809304, 0.827882, 0.807081}},
        {0.5f, {0.870386, 0.854261, 0.868817, 0.852513}},
        {1.0f, {0.901813, 0.889344, 0.900602, 0.887989}},
    };

    for (const auto& c : cases)
    {
        auto runner = ModuleRunner (std::make_unique<Tanks>(), 48000);
        runner.set (sizePath, c.size);
        const auto out = runner.render (6000, {click (6000)});
        for (int t = 0; t < tankCount; ++t)
        {
            const auto signals = tank (out, t);
            const auto loudest = (size_t)std::distance (
                signals.s.begin(), std::max_element (signals.s.begin(), signals.s.end(),
                                                     [] (float a, float b) { return std::abs (a) < std::abs (b); }));
            ASSERT_GT (std::abs (signals.s[loudest]), 0.0f) << tankNames[t];
            EXPECT_NEAR ((double)signals.fb[loudest] / signals.s[loudest], c.gain[(size_t)t], 2e-6)
                << tankNames[t] << " at size " << c.size;
        }
    }
}

// A steady sine through the tank gives steady sines everywhere in the loop;
// from the read r to the shelved signal s it meets the damping low-pass
// (half power at its cut-off, which rises with the size and stops at
// 0.45*SR) and the shelf's lift of 0.33 dB below 450 Hz.
TEST (SpringTank, LoopFilterDampsAndLiftsAsTheSizeSays)
{
    struct Case
    {
        int rate;
        float size;
        double hz, gain;
    };
    const Case cases[] = {
        {48000, 0.0f, 6000.0, 0.70711}, {48000, 0.5f, 8049.84, 0.70711}, {48000, 1.0f, 10800.0, 0.70711},
        {22050, 1.0f, 9922.5, 0.70711}, {48000, 0.0f, 50.0, 1.0387236},
    };

    for (const auto& c : cases)
    {
        auto runner = ModuleRunner (std::make_unique<Tanks>(), c.rate);
        runner.set (sizePath, c.size);
        const int count = 3 * c.rate;
        const auto out = runner.render (count, {testSine (count, c.hz, c.rate)});
        for (int t = 0; t < tankCount; ++t)
        {
            const auto signals = tank (out, t);
            const auto steady = (size_t)(count - c.rate / 2); // the last half second: whole periods of 50 Hz
            EXPECT_NEAR (rmsOf (signals.s, steady) / rmsOf (signals.r, steady), c.gain, 1e-3)
                << tankNames[t] << ": " << c.hz << " Hz at size " << c.size << ", rate " << c.rate;
        }
    }
}
