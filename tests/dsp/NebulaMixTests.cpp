// The Nebula mixer: the dry/wet law, the crossfade with Nebula/On, and the
// two sides kept apart.

#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vanto::test;

namespace
{
// Control paths the runner sets; the mixer reads On as a switch and Mix in the range 0 to 1.
const std::string onPath = "/Nebula/On";
const std::string mixPath = "/Nebula/Mix";
// Both the sample rate and, in render (rate), the length of one second of audio.
constexpr int rate = 48000;

// Inputs: dry left/right, tape left/right, spring left/right, all different.
ModuleRunner::Signals mixInputs (int count)
{
    ModuleRunner::Signals inputs;
    // Channels 0-1 are dry, 2-3 tape, 4-5 spring, left before right; seeds 11 to 16 make each
    // channel different, so a signal routed to the wrong place cannot match.
    for (unsigned channel = 0; channel < 6; ++channel)
        inputs.push_back (testNoise (count, channel + 11, 0.5f));
    return inputs;
}

ModuleRunner makeMix (float on, float mix)
{
    auto runner = ModuleRunner::make<VantoNebulaMixDSP> (rate);
    runner.set (onPath, on);
    runner.set (mixPath, mix);
    return runner;
}
} // namespace

TEST (NebulaMix, MixKeepsDryAndWetAtFullLevelInTheMiddleAndFadesOneTowardsEachEnd)
{
    // Wet gain is min (1, 2 * mix) and dry gain min (1, 2 * (1 - mix)): Mix 0.25 gives wet 0.5 and
    // dry 1, Mix 0.75 gives dry 0.5, and Mix 0.1 gives wet 0.2.
    struct LawCase
    {
        float mix, wetGain, dryGain;
    };
    const std::vector<LawCase> cases{{0.0f, 0.0f, 1.0f},  {0.25f, 0.5f, 1.0f}, {0.5f, 1.0f, 1.0f},
                                     {0.75f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.0f},  {0.1f, 0.2f, 1.0f}};

    for (const auto& c : cases)
    {
        auto mixer = makeMix (1.0f, c.mix);
        mixer.render (rate); // both smoothers settle
        const int count = 2048;
        const auto in = mixInputs (count);
        const auto out = mixer.render (count, in);

        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < count; ++i)
            {
                const float dry = in[(size_t)side][(size_t)i];
                // The wet part of a side is its tape and spring returns summed, at offsets 2 and 4
                // from the dry channel.
                const float wet = in[(size_t)side + 2][(size_t)i] + in[(size_t)side + 4][(size_t)i];
                ASSERT_NEAR (out[(size_t)side][(size_t)i], c.wetGain * wet + c.dryGain * dry, 2.0e-4f)
                    << "Mix " << c.mix << ", output " << side + 1 << ", sample " << i;
            }
    }
}

TEST (NebulaMix, OffPassesTheDryInputExactly)
{
    const int count = rate / 2;
    const auto in = mixInputs (count);

    // Off from the start, and off again long after having been on.
    auto neverOn = makeMix (0.0f, 1.0f);
    // One second on, then two seconds off, so the On fade has long finished before the dry pass is
    // compared.
    auto switchedOff = makeMix (1.0f, 1.0f);
    switchedOff.render (rate, mixInputs (rate));
    switchedOff.set (onPath, 0.0f);
    switchedOff.render (2 * rate, mixInputs (2 * rate));

    for (auto* mixer : {&neverOn, &switchedOff})
    {
        const auto out = mixer->render (count, in);
        // Exact equality: once off, the output must be the dry input bit for bit, with no
        // remaining wet trace.
        EXPECT_EQ (out[0], in[0]);
        EXPECT_EQ (out[1], in[1]);
    }
}

TEST (NebulaMix, OnCrossfadesBetweenDryAndMixWithoutAStep)
{
    // Dry 0.5 and no wet at Mix 1: the output is (1 - e) * 0.5, e the
    // smoothed On state with its 1/44.1 s time constant.
    const int count = rate / 4;
    const ModuleRunner::Signals in{ModuleRunner::Signal ((size_t)count, 0.5f),
                                   ModuleRunner::Signal ((size_t)count, 0.5f)};
    // One time constant in samples: 48000 / 44.1 rounds to 1088.
    const auto tau = (size_t)std::lround (rate / 44.1);

    auto mixer = makeMix (0.0f, 1.0f);
    mixer.render (rate, in); // Mix settles while off
    mixer.set (onPath, 1.0f);
    const auto fadingOut = mixer.render (count, in);
    mixer.set (onPath, 0.0f);
    const auto fadingIn = mixer.render (count, in);

    for (const auto& [signal, expected, name] :
         {std::make_tuple (&fadingOut, 0.5 * std::exp (-1.0), "switched on"),
          std::make_tuple (&fadingIn, 0.5 * (1.0 - std::exp (-1.0)), "switched off")})
    {
        // At one time constant the smoothed On state is 1 - 1/e rising or 1/e falling, so the
        // output is 0.5/e or 0.5 (1 - 1/e).
        EXPECT_NEAR ((*signal)[0][tau], expected, 0.005) << name;
        float largestStep = 0.0f;
        for (size_t i = 1; i < (size_t)count; ++i)
            largestStep = std::max (largestStep, std::abs ((*signal)[0][i] - (*signal)[0][i - 1]));
        // The one-pole moves fastest at the switch, by 0.5 * 44.1 / rate per sample; the 1 %
        // margin absorbs rounding.
        EXPECT_LT (largestStep, 0.5f * 44.1f / rate * 1.01f) << name;
    }
    // A quarter second is about eleven time constants, so the fade is complete to well within
    // 1e-3.
    EXPECT_NEAR (fadingOut[0].back(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (fadingIn[0].back(), 0.5f, 1.0e-3f);
}

TEST (NebulaMix, SidesNeverReachEachOther)
{
    const int count = 4096;
    for (float mix : {0.0f, 0.5f, 1.0f})
        for (int quiet = 0; quiet < 2; ++quiet)
        {
            auto mixer = makeMix (1.0f, mix);
            mixer.render (rate);
            auto in = mixInputs (count);
            // quiet 0 zeroes channels 0, 2 and 4 (every left input); quiet 1 zeroes every right
            // input.
            for (size_t channel = (size_t)quiet; channel < 6; channel += 2)
                std::fill (in[channel].begin(), in[channel].end(), 0.0f);

            const auto out = mixer.render (count, in);
            // Exact zero on the silenced side shows that no left/right bleed exists at any Mix
            // setting.
            EXPECT_EQ (peakOf (out[(size_t)quiet]), 0.0f) << "Mix " << mix << ", output " << quiet + 1;
            EXPECT_GT (peakOf (out[(size_t)(1 - quiet)]), 0.1f);
        }
}
