// The ensemble modules rendered offline: levels when engaged or not, the two
// modulated taps, and the engagement glide they share with the chorus.

#include "DelayMeasures.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vanto::test;

namespace
{
constexpr const char* position = "/Ensemble/Position";
constexpr const char* mix = "/Ensemble/Mix";
constexpr const char* depth = "/Ensemble/Depth";
constexpr const char* rate = "/Ensemble/Rate";

// The 7 kHz pole of the ensemble's lowpasses.
double ensemblePole (double sampleRate)
{
    return std::exp (-2.0 * M_PI * 7000.0 / sampleRate);
}

ModuleRunner::Signal timesOf (const ModuleRunner::Signal& x, float gain)
{
    ModuleRunner::Signal out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = gain * x[i];
    return out;
}

// out - dryGain*dry, divided by wetGain: what the taps add to an output.
ModuleRunner::Signal wetPart (const ModuleRunner::Signal& out, const ModuleRunner::Signal& dry, float dryGain,
                              float wetGain)
{
    ModuleRunner::Signal wet (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        wet[i] = (out[i] - dryGain * dry[i]) / wetGain;
    return wet;
}
} // namespace

// Disengaged and settled, ensPre passes 0.4 times its input and ensPost its
// inputs unchanged, bit for bit, whatever ran before; only the module that
// Position names engages, and 0.5 and 1.5 engage neither.
TEST (Ensemble, SettledLevelsFollowPosition)
{
    struct Case
    {
        float position;
        bool preEngaged, postEngaged;
    };
    const Case cases[] = {
        {0, false, false}, {0.5f, false, false}, {1, true, false}, {1.5f, false, false}, {2, false, true}};
    constexpr int sampleRate = 48000;
    const int settle = framesIn (2.0, sampleRate), count = framesIn (0.25, sampleRate);
    const auto xL = testNoise (count, 3), xR = testNoise (count, 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Position " << c.position);
        auto pre = ModuleRunner::make<VantoEnsPreDSP> (sampleRate);
        auto post = ModuleRunner::make<VantoEnsPostDSP> (sampleRate);

        // Engaged first, so the lines and taps hold signal when it settles.
        pre.set (position, 1.0f);
        post.set (position, 2.0f);
        pre.render (sampleRate / 2, {testNoise (sampleRate / 2, 5)});
        post.render (sampleRate / 2, {testNoise (sampleRate / 2, 6), testNoise (sampleRate / 2, 7)});

        pre.set (position, c.position);
        post.set (position, c.position);
        pre.render (settle, {testNoise (settle, 8)});
        post.render (settle, {testNoise (settle, 9), testNoise (settle, 10)});

        const auto preOut = pre.render (count, {xL});
        const auto postOut = post.render (count, {xL, xR});

        if (c.preEngaged)
            EXPECT_NEAR (preOut[1].back(), 1.0f, 1e-4f);
        else
        {
            EXPECT_LT (preOut[1].back(), 1e-30f);
            EXPECT_EQ (preOut[0], timesOf (xL, 0.4f));
        }

        if (c.postEngaged)
            EXPECT_NEAR (postOut[2].back(), 1.0f, 1e-4f);
        else
        {
            EXPECT_LT (postOut[2].back(), 1e-30f);
            EXPECT_EQ (postOut[0], xL);
            EXPECT_EQ (postOut[1], xR);
        }
    }
}

TEST (Ensemble, MixZeroSoundsLikeDisengaged)
{
    constexpr int sampleRate = 48000, count = 24000;
    const auto xL = testNoise (count, 11), xR = testNoise (count, 12);

    struct Case
    {
        const char* name;
        std::function<ModuleRunner()> make;
        float engagedAt;
    };
    const Case cases[] = {
        {"ensPre", [] { return ModuleRunner::make<VantoEnsPreDSP> (sampleRate); }, 1.0f},
        {"ensPost", [] { return ModuleRunner::make<VantoEnsPostDSP> (sampleRate); }, 2.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto atMixZero = c.make();
        auto disengaged = c.make();
        atMixZero.set (position, c.engagedAt);
        atMixZero.set (mix, 0.0f);
        disengaged.set (position, 0.0f);

        const auto a = atMixZero.render (count, {xL, xR});
        const auto b = disengaged.render (count, {xL, xR});
        EXPECT_NEAR (a.back().back(), 1.0f, 1e-4f) << "engaged";
        for (size_t ch = 0; ch + 1 < a.size(); ++ch)
            for (size_t i = 0; i < (size_t)count; ++i)
                ASSERT_NEAR (a[ch][i], b[ch][i], 1e-6f) << "output " << ch + 1 << " at " << i;
    }
}

// Renders a fresh module, made and set by `make`, with the cosine and then
// the sine of a tone on every input.
struct QuadratureOutputs
{
    ModuleRunner::Signals cosine, sine;
};

QuadratureOutputs renderQuadrature (const std::function<ModuleRunner()>& make, const QuadratureTone& tone)
{
    const int count = (int)tone.cosine.size();
    auto forCosine = make();
    auto forSine = make();
    return {forCosine.render (count, {tone.cosine, tone.cosine}), forSine.render (count, {tone.sine, tone.sine})};
}

// At Depth 0 both taps sit at 5 ms, so Rate changes nothing; the wet level
// is the line gain (0.4 before the filter, 0.5 after) times 0.97 into the
// saturation and the mix weight of the taps. At 7 kHz the two lowpasses
// take 3 dB each (5 ms is a whole number of samples at 48000 Hz, where the
// interpolation is exact at every frequency).
TEST (Ensemble, DepthZeroHoldsBothTapsAtFiveMilliseconds)
{
    struct Case
    {
        const char* name;
        bool post;
        int sampleRate;
        float dryGain, wetGain;
        double hz;
    };
    // ensPost gets the tone on both inputs, so its line sees twice the tone.
    const Case cases[] = {
        {"ensPre", false, 48000, 0.2f, 0.2575f * 2 * 0.97f * 0.4f, 50},
        {"ensPost", true, 48000, 0.5f, 0.515f * 0.97f * 0.5f * 2, 50},
        {"ensPost", true, 44100, 0.5f, 0.515f * 0.97f * 0.5f * 2, 50},
        {"ensPre", false, 48000, 0.2f, 0.2575f * 2 * 0.97f * 0.4f, 7000},
    };
    constexpr float amplitude = 0.01f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << ", " << c.hz << " Hz at " << c.sampleRate);
        const double hz = c.hz;
        const int count = framesIn (1.0, c.sampleRate);
        const auto tone = quadratureTone (count, hz, c.sampleRate, amplitude);
        auto makeAtRate = [&] (float rateHz)
        {
            return [&c, rateHz]
            {
                auto runner = c.post ? ModuleRunner::make<VantoEnsPostDSP> (c.sampleRate)
                                     : ModuleRunner::make<VantoEnsPreDSP> (c.sampleRate);
                runner.set (position, c.post ? 2.0f : 1.0f);
                runner.set (mix, 1.0f);
                runner.set (depth, 0.0f);
                runner.set (rate, rateHz);
                return runner;
            };
        };
        const auto slow = renderQuadrature (makeAtRate (0.2f), tone);
        EXPECT_EQ (slow.cosine, makeAtRate (3.0f)().render (count, {tone.cosine, tone.cosine}))
            << "Rate has no effect at Depth 0";

        const auto lowpass = onePoleAt (ensemblePole (c.sampleRate), hz, c.sampleRate);
        for (size_t ch = 0; ch < (c.post ? 2u : 1u); ++ch)
        {
            const auto track = delayTrack (wetPart (slow.cosine[ch], tone.cosine, c.dryGain, 1.0f),
                                           wetPart (slow.sine[ch], tone.sine, c.dryGain, 1.0f), hz, c.sampleRate,
                                           amplitude, (size_t)count / 2, (size_t)count / 2);
            const double expectedDelay = 0.005 * c.sampleRate + 2 * lowpass.delay;
            EXPECT_NEAR (delayDifference (track[0].delay, expectedDelay, hz, c.sampleRate), 0.0, 0.05)
                << "output " << ch + 1;
            EXPECT_NEAR (track[0].gain / (lowpass.gain * lowpass.gain), c.wetGain, 1e-3 * c.wetGain);
        }
    }
}

// Each tap of ensPost sweeps between 5 ms and 5 + 7.6*Depth ms at the LFO
// Rate, the left one with the triangle and the right one against it, so the
// two delays always add up to 10 + 7.6*Depth ms.
TEST (Ensemble, TapsSweepInOppositeDirections)
{
    struct Case
    {
        float depth, rateHz;
        int sampleRate;
    };
    const Case cases[] = {{1, 0.313f, 48000}, {0.5f, 1, 48000}, {1, 0.2f, 96000}, {0.25f, 3, 44100}};
    constexpr double hz = 50.0, windowSeconds = 0.01, settleSeconds = 0.5;
    constexpr float amplitude = 0.01f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Depth " << c.depth << ", Rate " << c.rateHz << " Hz at " << c.sampleRate);
        const int count = framesIn (settleSeconds + 2.3 / c.rateHz, c.sampleRate);
        const auto tone = quadratureTone (count, hz, c.sampleRate, amplitude);
        const auto out = renderQuadrature (
            [&c]
            {
                auto runner = ModuleRunner::make<VantoEnsPostDSP> (c.sampleRate);
                runner.set (position, 2.0f);
                runner.set (mix, 1.0f);
                runner.set (depth, c.depth);
                runner.set (rate, c.rateHz);
                return runner;
            },
            tone);

        const auto window = (size_t)std::lround (windowSeconds * c.sampleRate);
        const auto from = (size_t)framesIn (settleSeconds, c.sampleRate);
        const double lowpassDelay = 2 * onePoleAt (ensemblePole (c.sampleRate), hz, c.sampleRate).delay;
        auto trackOf = [&] (size_t ch)
        {
            std::vector<double> ms;
            for (auto& m : delayTrack (wetPart (out.cosine[ch], tone.cosine, 0.5f, 0.515f),
                                       wetPart (out.sine[ch], tone.sine, 0.5f, 0.515f), hz, c.sampleRate, amplitude,
                                       from, window))
                ms.push_back ((m.delay - lowpassDelay) * 1000.0 / c.sampleRate);
            return ms;
        };
        const auto left = trackOf (0), right = trackOf (1);

        const double longest = 5.0 + 7.6 * c.depth;
        for (size_t k = 0; k < left.size(); ++k)
            ASSERT_NEAR (left[k] + right[k], 5.0 + longest, 0.001) << "window " << k;

        // A window averages the delay over 10 ms, which rounds off the
        // vertices by up to half a window of sweep.
        const double vertexTolerance = 2 * 7.6 * c.depth * c.rateHz * windowSeconds / 2 + 0.001;
        EXPECT_NEAR (*std::min_element (left.begin(), left.end()), 5.0, vertexTolerance);
        EXPECT_NEAR (*std::max_element (left.begin(), left.end()), longest, vertexTolerance);

        std::vector<double> upward;
        const double middle = (5.0 + longest) / 2;
        for (size_t k = 1; k < left.size(); ++k)
            if (left[k - 1] < middle && left[k] >= middle)
                upward.push_back ((double)k - 1 + (middle - left[k - 1]) / (left[k] - left[k - 1]));
        ASSERT_GE (upward.size(), 2u);
        const double period = (upward.back() - upward.front()) / (double)(upward.size() - 1) * windowSeconds;
        EXPECT_NEAR (period, 1.0 / c.rateHz, 0.002 / c.rateHz);

        // The LFO starts at phase 0: early in its first cycle the left tap is
        // the short one.
        if (c.rateHz * settleSeconds < 0.2)
            EXPECT_LT (left.front(), right.front());
    }
}

// The engagement output of every switchable effect glides to its target
// with a time constant of 1/44.1 s at any rate: 1 - p^(n+1) after switching
// on at frame 0, with p = 1 - 44.1/SR.
TEST (EffectEngagement, GlidesWithTheControlTimeConstant)
{
    struct Case
    {
        const char* name;
        std::function<ModuleRunner (int)> make;
        const char* control;
        float onValue;
        size_t output;
    };
    const Case modules[] = {
        {"ensPre", [] (int sr) { return ModuleRunner::make<VantoEnsPreDSP> (sr); }, position, 1.0f, 1},
        {"ensPost", [] (int sr) { return ModuleRunner::make<VantoEnsPostDSP> (sr); }, position, 2.0f, 2},
        {"chorusVib", [] (int sr) { return ModuleRunner::make<VantoChorusVibDSP> (sr); }, "/Chorus/On", 1.0f, 2},
    };

    for (const auto& m : modules)
        for (int sampleRate : {44100, 48000, 96000})
        {
            SCOPED_TRACE (testing::Message() << m.name << " at " << sampleRate);
            auto runner = m.make (sampleRate);
            const int count = framesIn (0.1, sampleRate);
            const double p = 1.0 - 44.1 / sampleRate;

            runner.set (m.control, m.onValue);
            const auto rising = runner.render (count, {testNoise (count, 1), testNoise (count, 2)})[m.output];
            for (int n = 0; n < count; ++n)
                ASSERT_NEAR (rising[(size_t)n], 1.0 - std::pow (p, n + 1), 1e-5) << "frame " << n;
            const auto timeConstant = (size_t)std::lround (sampleRate / 44.1) - 1;
            EXPECT_NEAR (rising[timeConstant], 1.0 - std::exp (-1.0), 2e-3);

            runner.set (m.control, 0.0f);
            const auto falling = runner.render (count, {testNoise (count, 1), testNoise (count, 2)})[m.output];
            for (int n = 0; n < count; ++n)
                ASSERT_NEAR (falling[(size_t)n], rising.back() * std::pow (p, n + 1), 1e-5) << "frame " << n;
        }
}
