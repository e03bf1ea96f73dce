// The chorus and vibrato rendered offline: pass-through when off, the two
// modes' levels, the delay sweep, the LFO speed from Intensity and Rate Trim
// heard as the vibrato's pitch swing, and the left channel's LFO offset.

#include "DelayMeasures.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vanto::test;

namespace
{
constexpr const char* on = "/Chorus/On";
constexpr const char* intensity = "/Chorus/Intensity";
constexpr const char* rateTrim = "/Chorus/Rate_Trim";
constexpr const char* direct = "/Chorus/Direct";
constexpr const char* width = "/Chorus/Width";

constexpr float vibrato = 0.0f, chorus = 1.0f;

// The LFO period in seconds: straight lines between 3.338 s, 2.498 s,
// 1.666 s, 0.999 s and 0.278 s at Intensity 0, 0.25, 0.5, 0.75 and 1.
double lfoPeriod (double atIntensity)
{
    const double knots[] = {3.338, 2.498, 1.666, 0.999, 0.278};
    const int piece = std::min (3, (int)(atIntensity * 4));
    const double along = atIntensity * 4 - piece;
    return knots[piece] + (knots[piece + 1] - knots[piece]) * along;
}

// The input lowpass at 10 kHz and the output lowpass at 6580 Hz, in series.
DelayAndGain lowpassesAt (double hz, double sampleRate)
{
    const auto input = onePoleAt (std::exp (-2.0 * M_PI * 10000.0 / sampleRate), hz, sampleRate);
    const auto output = onePoleAt (std::exp (-2.0 * M_PI * 6580.0 / sampleRate), hz, sampleRate);
    return {input.delay + output.delay, input.gain * output.gain};
}

ModuleRunner makeChorus (int sampleRate, float mode, float atIntensity = 0.5f, float trim = 1.0f, float atWidth = 1.0f)
{
    auto runner = ModuleRunner::make<VantoChorusVibDSP> (sampleRate);
    runner.set (on, 1.0f);
    runner.set (direct, mode);
    runner.set (intensity, atIntensity);
    runner.set (rateTrim, trim);
    runner.set (width, atWidth);
    return runner;
}
} // namespace

// Switched off and settled, both outputs are their inputs bit for bit in
// either mode, whatever ran before.
TEST (Chorus, OffAndSettledPassesItsInputs)
{
    constexpr int sampleRate = 48000;
    const int settle = framesIn (2.0, sampleRate), count = framesIn (0.25, sampleRate);
    const auto xL = testNoise (count, 21), xR = testNoise (count, 22);

    for (float mode : {vibrato, chorus})
    {
        SCOPED_TRACE (testing::Message() << "Direct " << mode);
        auto runner = makeChorus (sampleRate, mode);
        runner.render (sampleRate / 2, {testNoise (sampleRate / 2, 23), testNoise (sampleRate / 2, 24)});
        runner.set (on, 0.0f);
        runner.render (settle, {testNoise (settle, 25), testNoise (settle, 26)});

        const auto out = runner.render (count, {xL, xR});
        EXPECT_EQ (out[0], xL);
        EXPECT_EQ (out[1], xR);
        EXPECT_LT (out[2].back(), 1e-30f);
    }

    auto neverOn = ModuleRunner::make<VantoChorusVibDSP> (sampleRate);
    const auto out = neverOn.render (count, {xL, xR});
    EXPECT_EQ (out[0], xL);
    EXPECT_EQ (out[1], xR);
    EXPECT_EQ (out[2], std::vector<float> ((size_t)count, 0.0f));
}

// Small-signal levels with On settled: chorus mode keeps 1.43*0.499 of the
// dry signal and adds the delayed one at 1.43*0.36015; vibrato mode has no
// dry signal and the delayed one at 1.051638. The delayed path scales by
// 0.95 into its saturation and by its two lowpasses, which the case at
// 6580 Hz shows (at 192000 Hz, where the interpolation loses little there).
TEST (Chorus, ModesHaveTheirSmallSignalLevels)
{
    struct Case
    {
        float mode;
        double dryGain, wetGain;
        int sampleRate;
        double hz, tolerance;
    };
    const Case cases[] = {
        {vibrato, 0.0, 1.051638 * 0.95, 48000, 200, 2e-3},
        {chorus, 1.43 * 0.499, 1.43 * 0.36015 * 0.95, 48000, 200, 2e-3},
        {vibrato, 0.0, 1.051638 * 0.95, 44100, 500, 2e-3},
        {chorus, 1.43 * 0.499, 1.43 * 0.36015 * 0.95, 96000, 500, 2e-3},
        {vibrato, 0.0, 1.051638 * 0.95, 192000, 6580, 1e-2},
    };
    constexpr float amplitude = 0.01f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Direct " << c.mode << ", " << c.hz << " Hz at " << c.sampleRate);
        const int count = framesIn (1.5, c.sampleRate);
        const auto tone = quadratureTone (count, c.hz, c.sampleRate, amplitude);
        auto forCosine = makeChorus (c.sampleRate, c.mode);
        auto forSine = makeChorus (c.sampleRate, c.mode);
        const auto outCosine = forCosine.render (count, {tone.cosine, tone.cosine});
        const auto outSine = forSine.render (count, {tone.sine, tone.sine});

        // What is left after removing the expected dry part is the delayed
        // tone alone: its level stays put while its delay sweeps.
        for (size_t ch = 0; ch < 2; ++ch)
        {
            std::vector<float> wetCosine ((size_t)count), wetSine ((size_t)count);
            for (size_t n = 0; n < (size_t)count; ++n)
            {
                wetCosine[n] = outCosine[ch][n] - (float)c.dryGain * tone.cosine[n];
                wetSine[n] = outSine[ch][n] - (float)c.dryGain * tone.sine[n];
            }
            const auto track = delayTrack (wetCosine, wetSine, c.hz, c.sampleRate, amplitude,
                                           (size_t)framesIn (0.25, c.sampleRate), (size_t)(c.sampleRate / 100));
            const double expected = c.wetGain * lowpassesAt (c.hz, c.sampleRate).gain;
            for (size_t k = 0; k < track.size(); ++k)
                ASSERT_NEAR (track[k].gain, expected, c.tolerance * expected)
                    << "output " << ch + 1 << ", window " << k;
        }
    }
}

// Each channel's delay sweeps from 0.2 ms to 3.39 ms; below 20000 Hz the
// shortest delay is held at 4 samples.
TEST (Chorus, DelaySweepsBetweenItsBounds)
{
    struct Case
    {
        int sampleRate;
        double shortestMs;
    };
    const Case cases[] = {{48000, 0.2}, {96000, 0.2}, {16000, 4.0 / 16}};
    constexpr double hz = 200.0, windowSeconds = 0.005;
    constexpr float amplitude = 0.01f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "at " << c.sampleRate);
        // Intensity 1, Rate Trim 0.25: a 1.11 s LFO period.
        const int count = framesIn (1.5, c.sampleRate);
        const auto tone = quadratureTone (count, hz, c.sampleRate, amplitude);
        auto forCosine = makeChorus (c.sampleRate, vibrato, 1.0f, 0.25f);
        auto forSine = makeChorus (c.sampleRate, vibrato, 1.0f, 0.25f);
        const auto outCosine = forCosine.render (count, {tone.cosine, tone.cosine});
        const auto outSine = forSine.render (count, {tone.sine, tone.sine});

        const double lowpassDelay = lowpassesAt (hz, c.sampleRate).delay;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            std::vector<double> ms;
            for (auto& m :
                 delayTrack (outCosine[ch], outSine[ch], hz, c.sampleRate, amplitude,
                             (size_t)framesIn (0.25, c.sampleRate), (size_t)std::lround (windowSeconds * c.sampleRate)))
                ms.push_back ((m.delay - lowpassDelay) * 1000.0 / c.sampleRate);

            // Half a window of sweep at the vertices.
            const double tolerance = 2 * 3.19 / lfoPeriod (1.0) * 0.25 * windowSeconds / 2 + 0.002;
            EXPECT_NEAR (*std::min_element (ms.begin(), ms.end()), c.shortestMs, tolerance) << "output " << ch + 1;
            EXPECT_NEAR (*std::max_element (ms.begin(), ms.end()), 3.39, tolerance) << "output " << ch + 1;
        }
    }
}

// In vibrato mode the delay sweeps 3.19 ms up and down once per LFO period
// T/RateTrim, so a tone's pitch swings by +-6.38e-3*RateTrim/T: the swing
// shows the period table at every Intensity and the trim on top of it.
TEST (Chorus, VibratoPitchSwingFollowsThePeriodTable)
{
    struct Case
    {
        float intensity, trim;
    };
    const Case cases[] = {
        {0, 0.25f},   {0, 1},     {0.2499f, 1}, {0.25f, 1}, {0.4f, 2}, {0.5f, 1},
        {0.6f, 0.5f}, {0.75f, 1}, {0.9f, 3},    {1, 1},     {1, 4},
    };
    constexpr int sampleRate = 48000;
    constexpr double hz = 1000.0, settleSeconds = 0.5;

    for (const auto& c : cases)
    {
        const double period = lfoPeriod (c.intensity) / c.trim;
        const double swing = 2 * 3.19e-3 / period;
        SCOPED_TRACE (testing::Message() << "Intensity " << c.intensity << ", Rate Trim " << c.trim);

        auto runner = makeChorus (sampleRate, vibrato, c.intensity, c.trim);
        const int count = framesIn (settleSeconds + 1.1 * period, sampleRate);
        const auto tone = testSine (count, hz, sampleRate, 0.01f);
        const auto right = runner.render (count, {tone, tone})[1];

        // Mean frequency over runs of cycles short enough to fit inside one
        // sweep direction; their extremes are the two pitches of the swing.
        const auto crossings = upwardCrossings (right, (size_t)framesIn (settleSeconds, sampleRate));
        const auto run = (size_t)std::clamp (hz * period / 8, 4.0, 200.0);
        double highest = 0, lowest = 1e9;
        for (size_t k = 0; k + run < crossings.size(); ++k)
        {
            const double frequency = (double)run * sampleRate / (crossings[k + run] - crossings[k]);
            highest = std::max (highest, frequency);
            lowest = std::min (lowest, frequency);
        }
        EXPECT_NEAR (highest / hz - 1, swing, 3e-3 * swing + 5e-6);
        EXPECT_NEAR (1 - lowest / hz, swing, 3e-3 * swing + 5e-6);
    }
}

// The left channel's LFO runs 0.4918*Width of a cycle ahead of the right
// one's. The LFO phase of each channel is read back from its delay: the
// triangle's level and whether the delay rises or falls.
TEST (Chorus, WidthShiftsTheLeftLfo)
{
    constexpr int sampleRate = 48000;
    constexpr double hz = 200.0, windowSeconds = 0.005;
    constexpr float amplitude = 0.01f;

    for (float atWidth : {0.0f, 0.3f, 0.7f, 1.0f})
    {
        SCOPED_TRACE (testing::Message() << "Width " << atWidth);
        // Intensity 0.75, Rate Trim 1: a 0.999 s period.
        const int count = framesIn (2.5, sampleRate);
        const auto tone = quadratureTone (count, hz, sampleRate, amplitude);
        auto forCosine = makeChorus (sampleRate, vibrato, 0.75f, 1.0f, atWidth);
        auto forSine = makeChorus (sampleRate, vibrato, 0.75f, 1.0f, atWidth);
        const auto outCosine = forCosine.render (count, {tone.cosine, tone.cosine});
        const auto outSine = forSine.render (count, {tone.sine, tone.sine});

        const double lowpassDelay = lowpassesAt (hz, sampleRate).delay;
        auto levels = [&] (size_t ch)
        {
            std::vector<double> triangle;
            for (auto& m :
                 delayTrack (outCosine[ch], outSine[ch], hz, sampleRate, amplitude, (size_t)framesIn (0.5, sampleRate),
                             (size_t)std::lround (windowSeconds * sampleRate)))
                triangle.push_back (((m.delay - lowpassDelay) * 1000.0 / sampleRate - 0.2) / 3.19);
            return triangle;
        };
        const auto left = levels (0), right = levels (1);

        // Phase in [0, 1) from a level and the direction around it, used
        // away from the vertices where the direction is clear.
        auto phaseAt = [] (const std::vector<double>& t, size_t k)
        { return t[k + 1] > t[k - 1] ? t[k] / 2 : 1 - t[k] / 2; };
        double sumOfSines = 0, sumOfCosines = 0;
        for (size_t k = 1; k + 1 < left.size(); ++k)
        {
            if (std::min ({left[k], right[k], 1 - left[k], 1 - right[k]}) < 0.1)
                continue;
            const double shift = phaseAt (left, k) - phaseAt (right, k);
            sumOfSines += std::sin (2 * M_PI * shift);
            sumOfCosines += std::cos (2 * M_PI * shift);
        }
        double measured = std::atan2 (sumOfSines, sumOfCosines) / (2 * M_PI);
        if (measured < -1e-3)
            measured += 1;
        EXPECT_NEAR (measured, 0.4918 * atWidth, 2e-3);
    }
}

// At Width 0 both channels follow one LFO: equal inputs give equal outputs,
// bit for bit, in both modes.
TEST (Chorus, WidthZeroGivesEqualOutputsForEqualInputs)
{
    constexpr int sampleRate = 48000, count = 48000;
    const auto x = testNoise (count, 31);
    for (float mode : {vibrato, chorus})
    {
        auto runner = makeChorus (sampleRate, mode, 0.8f, 2.0f, 0.0f);
        const auto out = runner.render (count, {x, x});
        EXPECT_EQ (out[0], out[1]) << "Direct " << mode;
        EXPECT_NE (out[0], x);
    }
}

// Direct switches the mode at the next call without a crossfade: the mode
// changes only the output mix, so a module switched to vibrato continues
// exactly like one that ran in vibrato mode all along.
TEST (Chorus, ModeSwitchesAtTheNextCall)
{
    constexpr int sampleRate = 48000, half = 24000;
    const auto xL = testNoise (2 * half, 41), xR = testNoise (2 * half, 42);
    const ModuleRunner::Signals first{{xL.begin(), xL.begin() + half}, {xR.begin(), xR.begin() + half}};
    const ModuleRunner::Signals second{{xL.begin() + half, xL.end()}, {xR.begin() + half, xR.end()}};

    auto switched = makeChorus (sampleRate, chorus);
    auto vibratoAllAlong = makeChorus (sampleRate, vibrato);
    EXPECT_NE (switched.render (half, first), vibratoAllAlong.render (half, first));

    switched.set (direct, vibrato);
    EXPECT_EQ (switched.render (half, second), vibratoAllAlong.render (half, second));
}
