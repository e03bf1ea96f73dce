// The Nebula spring reverb as the processor runs it: dry pair and tape echo
// return in, wet reverb pair and the smoothed on-state out.

#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

using namespace vanto::test;

namespace
{
constexpr const char* onPath = "/Vantorel/Nebula/On";
constexpr const char* modePath = "/Vantorel/Nebula/Mode";
constexpr const char* sizePath = "/Vantorel/Nebula/Reverb_Size";
constexpr const char* tonePath = "/Vantorel/Nebula/Reverb_Tone";
constexpr const char* volumePath = "/Vantorel/Nebula/Reverb_Vol";
constexpr const char* echoToTankPath = "/Vantorel/Settings/Echo_To_Tank";

ModuleRunner makeSpring (int rate = 48000)
{
    auto runner = ModuleRunner::make<VantoNebulaSpringDSP> (rate);
    runner.set (onPath, 1.0f);
    return runner;
}

ModuleRunner::Signals noiseInputs (int count, unsigned seed = 3)
{
    ModuleRunner::Signals inputs;
    for (unsigned c = 0; c < 4; ++c)
        inputs.push_back (testNoise (count, seed + c));
    return inputs;
}

ModuleRunner::Signals silence (int count)
{
    return ModuleRunner::Signals (4, std::vector<float> ((size_t)count));
}

// The decay time from the backward-integrated energy of a response: the
// slope between -5 and -25 dB, extended to 60 dB.
double decayTime (const std::vector<float>& response, double rate)
{
    std::vector<double> energy (response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double)response[i] * response[i];

    auto timeAt = [&] (double db)
    {
        const double threshold = energy[0] * std::pow (10.0, db / 10.0);
        for (size_t i = 0; i < response.size(); ++i)
            if (energy[i] < threshold)
                return (double)i / rate;
        return (double)response.size() / rate;
    };
    return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
}
} // namespace

// Modes without "R" send nothing to the tanks, and a volume of 0 keeps the
// output level at 0: either way, exact silence however loud the inputs.
TEST (NebulaSpring, SilentSettingsGiveExactSilence)
{
    struct Case
    {
        float mode, volume;
        bool sounds;
    };
    for (auto [mode, volume, sounds] :
         {Case{0, 0.6f, false}, Case{1, 0.6f, false}, Case{2, 0.6f, false}, Case{3, 0.6f, false},
          Case{3.49f, 0.6f, false}, Case{10, 0.0f, false}, Case{3.5f, 0.6f, true}, Case{4, 0.6f, true},
          Case{10.5f, 0.6f, true}, Case{11, 0.6f, true}})
    {
        auto runner = makeSpring();
        runner.set (modePath, mode);
        runner.set (volumePath, volume);
        runner.set (echoToTankPath, 1.0f);
        const auto out = runner.render (12000, noiseInputs (12000));
        for (int c : {0, 1})
            if (sounds)
                EXPECT_GT (rmsOf (out[(size_t)c]), 1e-3) << "mode " << mode << ", output " << c + 1;
            else
                EXPECT_EQ (peakOf (out[(size_t)c]), 0.0f) << "mode " << mode << ", output " << c + 1;
    }
}

// Switching to a mode without "R" silences the sends only: the tail rings on
// exactly as if the inputs had fallen silent.
TEST (NebulaSpring, TailRingsOnAfterTheReverbIsDeselected)
{
    auto deselected = makeSpring();
    auto silenced = makeSpring();
    const auto feed = noiseInputs (9600);
    deselected.render (9600, feed);
    silenced.render (9600, feed);

    deselected.set (modePath, 3.0f);
    const auto tail = deselected.render (24000, noiseInputs (24000, 11));
    EXPECT_EQ (tail, silenced.render (24000, silence (24000)));
    EXPECT_GT (rmsOf (tail[0], 12000), 1e-4) << "still ringing";
}

TEST (NebulaSpring, OutputIsLinearInItsInputs)
{
    const int count = 24000;
    const auto a = noiseInputs (count, 5);
    const auto b = noiseInputs (count, 21);
    ModuleRunner::Signals mixed = a;
    for (size_t c = 0; c < mixed.size(); ++c)
        for (size_t i = 0; i < (size_t)count; ++i)
            mixed[c][i] = 0.75f * a[c][i] - 1.5f * b[c][i];

    auto render = [&] (const ModuleRunner::Signals& inputs)
    {
        auto runner = makeSpring();
        runner.set (echoToTankPath, 1.0f);
        return runner.render (count, inputs);
    };
    const auto outA = render (a), outB = render (b), outMixed = render (mixed);

    for (size_t c : {0u, 1u})
    {
        const float tolerance = 1e-4f * peakOf (outMixed[c]);
        for (size_t i = 0; i < (size_t)count; ++i)
            ASSERT_NEAR (outMixed[c][i], 0.75f * outA[c][i] - 1.5f * outB[c][i], tolerance) << "output " << c + 1;
    }
}

// The tape echo's return reaches the tanks only with Echo To Tank on, and then
// at half the level of the dry pair.
TEST (NebulaSpring, EchoReturnIsHeardOnlyWithEchoToTank)
{
    const int count = 96000;
    const auto signal = noiseInputs (count);
    const ModuleRunner::Signals dryOnly{signal[0], signal[1], {}, {}};
    const ModuleRunner::Signals echoOnly{{}, {}, signal[0], signal[1]};

    auto render = [&] (const ModuleRunner::Signals& inputs, float echoToTank)
    {
        auto runner = makeSpring();
        runner.set (echoToTankPath, echoToTank);
        return runner.render (count, inputs);
    };

    const auto echoOff = render (echoOnly, 0.0f);
    const auto echoOn = render (echoOnly, 1.0f);
    const auto dry = render (dryOnly, 0.0f);
    for (size_t c : {0u, 1u})
    {
        EXPECT_EQ (peakOf (echoOff[c]), 0.0f) << "output " << c + 1;
        // Past the send's fade-in, the echo return sounds at half the dry level.
        EXPECT_NEAR (rmsOf (echoOn[c], count / 2) / rmsOf (dry[c], count / 2), 0.5, 1e-3) << "output " << c + 1;
    }
}

// A click on the left input: exact zeros for the pre-delay of 5.51 ms
// (truncated to whole samples), then sound at once; the right side stays
// silent.
TEST (NebulaSpring, ClickSoundsAfterThePreDelay)
{
    struct Case
    {
        int rate, preDelay;
    };
    for (auto [rate, preDelay] :
         {Case{8000, 44}, Case{44100, 242}, Case{48000, 264}, Case{192000, 1057}, Case{384000, 1057}})
    {
        auto runner = makeSpring (rate);
        std::vector<float> click ((size_t)preDelay + 100, 0.0f);
        click[0] = 1.0f;
        const auto out = runner.render ((int)click.size(), {click});

        EXPECT_EQ (peakOf (std::vector<float> (out[0].begin(), out[0].begin() + preDelay)), 0.0f) << "rate " << rate;
        EXPECT_NE (out[0][(size_t)preDelay], 0.0f) << "rate " << rate;
        EXPECT_EQ (peakOf (out[1]), 0.0f) << "rate " << rate;
    }
}

// The decay time runs from 1.43 s at size 0 to 2.58 s at size 1. The decay
// gains assume one loop length for every frequency and leave out the damping
// (which rises with the size) and the shelf's lift below 450 Hz, so the
// measured time strays from the law by up to a tenth.
TEST (NebulaSpring, DecayTimeFollowsTheSize)
{
    struct Case
    {
        float size;
        double decay;
    };
    const int rate = 48000;
    for (auto [size, decay] : {Case{0.0f, 1.43}, Case{0.5f, 1.9208}, Case{1.0f, 2.58}})
    {
        auto runner = makeSpring (rate);
        runner.set (sizePath, size);
        runner.render (4800); // let the output level settle first
        const auto response = runner.render (3 * rate, {testNoise (480, 9, 1.0f), testNoise (480, 10, 1.0f)});
        for (size_t c : {0u, 1u})
            EXPECT_NEAR (decayTime (response[c], rate), decay, 0.1 * decay) << "size " << size << ", output " << c + 1;
    }
}

// The output level follows Reverb Vol once its smoother has settled: the same
// input at another volume gives the same output scaled by the ratio.
TEST (NebulaSpring, VolumeScalesTheOutput)
{
    const int count = 48000;
    const auto inputs = noiseInputs (count);
    auto render = [&] (float volume)
    {
        auto runner = makeSpring();
        runner.set (volumePath, volume);
        return runner.render (count, inputs);
    };
    const auto reference = render (0.6f);

    for (float volume : {0.0f, 0.3f, 1.5f})
    {
        const auto out = render (volume);
        for (size_t c : {0u, 1u})
        {
            // A float smoother settles to within about eps/k of its target.
            for (size_t i = (size_t)count / 2; i < (size_t)count; ++i)
            {
                const float expected = volume / 0.6f * reference[c][i];
                ASSERT_NEAR (out[c][i], expected, 1e-3f * std::abs (expected) + 1e-7f)
                    << "volume " << volume << ", output " << c + 1 << ", sample " << i;
            }
        }
    }
}

// The tone filter is the last stage before the level, so two tone settings
// fed alike differ only by their filters: a second-order low-pass at
// 830*7.8313255^tone Hz and a fourth-order one at 3400*0.5147059^tone Hz.
TEST (NebulaSpring, ToneFilterFollowsTheTone)
{
    const int rate = 48000;
    auto butterworth = [rate] (double hz, double cutoff, int order)
    {
        const double ratio = std::tan (M_PI * hz / rate) / std::tan (M_PI * cutoff / rate);
        return 1.0 / std::sqrt (1.0 + std::pow (ratio, 2 * order));
    };
    auto toneGain = [&] (double tone, double hz)
    {
        return butterworth (hz, 830.0 * std::pow (7.8313255, tone), 2) *
               butterworth (hz, 3400.0 * std::pow (0.5147059, tone), 4);
    };
    // Steady-state level of the left output for a sine on the dry pair.
    auto steadyLevel = [&] (float tone, double hz)
    {
        auto runner = makeSpring (rate);
        runner.set (tonePath, tone);
        runner.set (sizePath, 0.0f);
        const int count = rate * 5 / 2;
        const auto sine = testSine (count, hz, rate);
        return rmsOf (runner.render (count, {sine, sine})[0], (size_t)(2 * rate));
    };

    for (double hz : {500.0, 1000.0, 2500.0, 5000.0})
    {
        const double reference = steadyLevel (0.5f, hz);
        for (float tone : {0.0f, 1.0f})
            EXPECT_NEAR (steadyLevel (tone, hz) / reference, toneGain (tone, hz) / toneGain (0.5, hz),
                         0.01 * toneGain (tone, hz) / toneGain (0.5, hz))
                << hz << " Hz, tone " << tone;
    }
}

// Low rates put the tone filter's 6500 Hz cut-off at or past Nyquist; the
// capped cut-offs keep the reverb finite and sounding.
TEST (NebulaSpring, LowSampleRatesStayFinite)
{
    for (int rate : {8000, 9000, 11025, 12000, 13000})
    {
        auto runner = makeSpring (rate);
        runner.set (tonePath, 1.0f);
        runner.set (sizePath, 1.0f);
        runner.set (volumePath, 1.5f);
        runner.set (echoToTankPath, 1.0f);
        const auto out = runner.render (2 * rate, noiseInputs (2 * rate));
        for (size_t c : {0u, 1u})
        {
            EXPECT_TRUE (allFinite (out[c])) << "rate " << rate;
            EXPECT_GT (rmsOf (out[c], (size_t)rate), 1e-3) << "rate " << rate;
            EXPECT_LT (peakOf (out[c]), 20.0f) << "rate " << rate;
        }
    }
}

// Output 3 follows the on-switch alone, whatever the audio and the mode.
TEST (NebulaSpring, EngagementFollowsOnlyTheOnSwitch)
{
    auto quiet = makeSpring();
    auto busy = makeSpring();
    quiet.set (modePath, 0.0f);
    const auto rising = quiet.render (4800, silence (4800))[2];
    EXPECT_EQ (rising, busy.render (4800, noiseInputs (4800))[2]);
    // 22.7 ms time constant: after 4800 samples e^-4.41 of the way is left.
    const double left = std::pow (1.0 - 44.1 / 48000.0, 4800.0);
    EXPECT_GT (rising.front(), 0.0f);
    EXPECT_NEAR (rising.back(), 1.0 - left, 1e-4);

    quiet.set (onPath, 0.0f);
    EXPECT_NEAR (quiet.render (4800)[2].back(), (1.0 - left) * left, 1e-4);

    auto off = ModuleRunner::make<VantoNebulaSpringDSP>();
    EXPECT_EQ (peakOf (off.render (4800, noiseInputs (4800))[2]), 0.0f);
}
