// The effect modules inside the processor: where the ensemble acts and how
// long it runs out once moved away, and the Nebula group against the same
// three modules wired together offline.

#include "tests/ProcessorTestAccess.h"

#include "dsp/VantoModules.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace
{
using P = VantorelAudioProcessor;
using Access = ProcessorTestAccess;
using Block = std::vector<float>;

// A module of the same class as one inside the processor, computed offline
// with the processor's current parameter values and its denormal mode, so
// that the two agree bit for bit on the same inputs.
class OfflineModule
{
public:
    OfflineModule (std::unique_ptr<dsp> moduleToUse, P& processor, int rate)
        : module (std::move (moduleToUse))
    {
        module->init (rate);
        FaustPathWalker walker;
        module->buildUserInterface (&walker);
        for (const auto& control : walker.controls)
        {
            auto* value = processor.getParameterState().getRawParameterValue (control.path);
            EXPECT_NE (value, nullptr) << control.path;
            if (value != nullptr)
                parameters.push_back ({control.zone, value});
        }
    }

    std::vector<Block> compute (std::vector<Block> inputs)
    {
        for (const auto& [zone, value] : parameters)
            *zone = value->load();

        const auto count = inputs.front().size();
        std::vector<Block> outputs ((size_t)module->getNumOutputs(), Block (count));
        std::vector<float*> in, out;
        for (auto& channel : inputs)
            in.push_back (channel.data());
        for (auto& channel : outputs)
            out.push_back (channel.data());

        juce::ScopedNoDenormals noDenormals;
        module->compute ((int)count, in.data(), out.data());
        return outputs;
    }

private:
    std::unique_ptr<dsp> module;
    std::vector<std::pair<float*, std::atomic<float>*>> parameters;
};

Block copyOf (const float* samples, int count)
{
    return Block (samples, samples + count);
}

float largestDifference (const Block& a, const float* b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

// Voices 0 and 1 hold steady tones of their own through their real
// ensembles, panned apart: a stub voiceA writes the tone as the ensemble's
// feed (its second output) and 0.4 times it as the direct path (its first),
// a stub voiceB hands its audio input on. Every other voice is idle and the
// master stage is a stub that passes the post chain's pair to the output.
struct ToneVoices
{
    static constexpr int toned = 2;
    static constexpr int blockSize = 512;

    explicit ToneVoices (double rateToUse)
        : rate (rateToUse)
        , fixture (rateToUse, blockSize)
    {
        fixture.process (64); // applies the play mode, which releases every voice
        for (int i = 0; i < P::numVoices; ++i)
            fixture.voice (i).idle = true;

        for (int v = 0; v < toned; ++v)
        {
            auto oscillator = [this, v] (StubModule&, int count, float**, float** out)
            {
                const auto feed = tone (v, position[(size_t)v], count);
                position[(size_t)v] += count;
                for (int i = 0; i < count; ++i)
                {
                    out[0][i] = 0.4f * feed[(size_t)i];
                    out[1][i] = feed[(size_t)i];
                    out[2][i] = out[3][i] = 0.0f;
                }
            };
            filters[(size_t)v] = fixture.stubVoiceAroundEnsemble (v, oscillator, passThrough()).b;
            auto& voice = fixture.voice (v);
            // Panned apart, so that the two sides of the pair differ.
            fixture.processor.setVoiceGains (voice, v == 0 ? 1.0f : 0.25f, v == 0 ? 0.25f : 1.0f);
            *voice.gateZones.front() = 1.0f;
            voice.idle = false;
        }

        master = fixture.stubModule ("master", 2, 2, passThrough());
    }

    Block tone (int v, int64_t start, int count) const
    {
        const double hz = 220.0 * (v + 2) / 2.0;
        Block out ((size_t)count);
        for (int i = 0; i < count; ++i)
            out[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * hz * (double)(start + i) / rate);
        return out;
    }

    const juce::AudioBuffer<float>& process() { return fixture.process (blockSize); }

    double rate;
    StubbedProcessor fixture;
    std::array<int64_t, toned> position{};
    std::array<StubModule*, toned> filters{};
    StubModule* master = nullptr;
};

// The rule every skippable effect follows: it runs while triggered or while
// its last run left it audible, and three blocks more.
struct RunOut
{
    bool runs (bool trigger)
    {
        if (trigger || wasActive)
            blocksQuiet = 0;
        else
            ++blocksQuiet;
        return blocksQuiet <= 3;
    }

    bool wasActive = false;
    int blocksQuiet = 4; // skipped until first triggered
};
} // namespace

TEST (EffectWiring, EnsemblePositionMovesTheEnsembleBetweenTheVoicesAndThePostChain)
{
    constexpr double rate = 48000.0;
    constexpr int off = 0, pre = 1, post = 2;
    struct Phase
    {
        int position;
        int blocks;
    };
    // Each phase is long enough for the ensemble it leaves to fade and run out.
    const Phase phases[] = {{pre, 40}, {post, 40}, {off, 40}, {pre, 10}, {off, 40}};

    // Blocks from leaving an engaged ensemble until it stops: its engagement
    // falls to the silence threshold with the smoother's time constant, then three more.
    const double fadeSamples = std::log (P::silenceThreshold) / std::log (1.0 - 44.1 / rate);
    const int expectedRunOut = (int)std::ceil (fadeSamples / ToneVoices::blockSize) + 3;

    ToneVoices tones (rate);
    auto& p = tones.fixture.processor;
    std::vector<OfflineModule> voiceEnsembles;
    for (int v = 0; v < ToneVoices::toned; ++v)
        voiceEnsembles.emplace_back (vanto::makeModule<VantoEnsPreDSP>(), p, (int)rate);
    OfflineModule postEnsemble (vanto::makeModule<VantoEnsPostDSP>(), p, (int)rate);
    std::array<RunOut, ToneVoices::toned> voiceRunOut;
    RunOut postRunOut;
    const int n = ToneVoices::blockSize;

    int previous = off;
    for (const auto& phase : phases)
    {
        SCOPED_TRACE ("position " + std::to_string (phase.position));
        tones.fixture.setParameter ("/Vantorel/Ensemble/Position", (float)phase.position);
        std::array<int, ToneVoices::toned> voiceBlocksRun{};
        int voicesRan = 0;
        bool postRan = false;
        float voiceChange = 0.0f, postChange = 0.0f;

        for (int block = 0; block < phase.blocks; ++block)
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            const auto starts = tones.position;
            const auto& out = tones.process();
            voicesRan = 0;
            voiceChange = postChange = 0.0f;

            for (int v = 0; v < ToneVoices::toned; ++v)
            {
                const float* direct = Access::voiceAOut (p, v).getReadPointer (0);
                const float* wet = Access::ensPreOut (p, v).getReadPointer (0);
                const float* filterInput = tones.filters[(size_t)v]->calls.back().inputs[0];
                const bool ran = filterInput == wet;
                ASSERT_TRUE (ran || filterInput == direct);
                ASSERT_EQ (ran, voiceRunOut[(size_t)v].runs (phase.position == pre));
                if (! ran)
                    continue; // a skipped ensemble stands still, so its offline twin does too

                ++voicesRan;
                ++voiceBlocksRun[(size_t)v];
                const auto e = voiceEnsembles[(size_t)v].compute ({tones.tone (v, starts[(size_t)v], n)});
                ASSERT_EQ (largestDifference (e[0], wet), 0.0f);
                voiceRunOut[(size_t)v].wasActive =
                    e[1].back() > P::silenceThreshold || P::blocksDiffer (e[0].data(), direct, n);
                voiceChange = std::max (voiceChange, largestDifference (e[0], direct));
            }

            const auto& sum = Access::voiceSum (p);
            const auto& chainOut = tones.master->calls.back().inputs;
            postRan = chainOut[0] != sum.getReadPointer (0);
            ASSERT_EQ (postRan, postRunOut.runs (phase.position == post));
            if (postRan)
            {
                const auto left = copyOf (sum.getReadPointer (0), n), right = copyOf (sum.getReadPointer (1), n);
                const auto e = postEnsemble.compute ({left, right});
                ASSERT_EQ (largestDifference (e[0], chainOut[0]), 0.0f);
                ASSERT_EQ (largestDifference (e[1], chainOut[1]), 0.0f);
                postRunOut.wasActive = e[2].back() > P::silenceThreshold ||
                                       P::blocksDiffer (e[0].data(), left.data(), n) ||
                                       P::blocksDiffer (e[1].data(), right.data(), n);
                postChange = std::max (largestDifference (e[0], left.data()), largestDifference (e[1], right.data()));
            }
            else
            {
                // Skipped: the voice sum itself reaches the output.
                for (int channel : {0, 1})
                    ASSERT_EQ (
                        largestDifference (copyOf (sum.getReadPointer (channel), n), out.getReadPointer (channel)),
                        0.0f);
            }
        }

        // Where the ensemble acts once the phase has settled; where it acts it
        // changes the signal by more than a tenth of a voice's direct level (0.2).
        EXPECT_EQ (voicesRan, phase.position == pre ? ToneVoices::toned : 0);
        EXPECT_EQ (postRan, phase.position == post);
        if (phase.position == pre)
            EXPECT_GT (voiceChange, 0.02f);
        if (phase.position == post)
            EXPECT_GT (postChange, 0.02f);

        // A voice ensemble left engaged runs out with its engagement fade plus three blocks.
        for (int v = 0; v < ToneVoices::toned; ++v)
            if (previous == pre && phase.position != pre)
                EXPECT_NEAR (voiceBlocksRun[(size_t)v], expectedRunOut, 1) << "voice " << v;

        previous = phase.position;
    }
}

TEST (EffectWiring, NebulaGroupMatchesItsThreeModulesWiredOffline)
{
    struct Case
    {
        double rate;
        int mode; // both with echo heads and the reverb
    };
    const Case cases[] = {{48000.0, 10}, {96000.0, 8}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ToneVoices tones (c.rate);
        auto& p = tones.fixture.processor;
        tones.fixture.setParameter ("/Vantorel/Nebula/On", 1.0f);
        tones.fixture.setParameter ("/Vantorel/Nebula/Mode", (float)c.mode);
        tones.fixture.setParameter ("/Vantorel/Settings/Echo_To_Tank", 1.0f);
        ASSERT_EQ (p.isUsingTape96(), c.rate >= 88200.0);

        const int rate = (int)c.rate;
        OfflineModule tape (p.isUsingTape96() ? vanto::makeModule<VantoNebulaTape96DSP>()
                                              : vanto::makeModule<VantoNebulaTapeDSP>(),
                            p, rate);
        OfflineModule spring (vanto::makeModule<VantoNebulaSpringDSP>(), p, rate);
        OfflineModule mixer (vanto::makeModule<VantoNebulaMixDSP>(), p, rate);

        // Long enough for the first repeats at the default repeat time.
        const int n = ToneVoices::blockSize;
        const int blocks = (int)(1.2 * c.rate) / n;
        float echoPeak = 0.0f, reverbPeak = 0.0f;

        for (int block = 0; block < blocks; ++block)
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            const auto& out = tones.process();
            const auto& sum = Access::voiceSum (p);
            const auto left = copyOf (sum.getReadPointer (0), n), right = copyOf (sum.getReadPointer (1), n);

            const auto echo = tape.compute ({left, right});
            const auto reverb = spring.compute ({left, right, echo[0], echo[1]});
            const auto mixed = mixer.compute ({left, right, echo[0], echo[1], reverb[0], reverb[1]});

            ASSERT_EQ (largestDifference (mixed[0], out.getReadPointer (0)), 0.0f);
            ASSERT_EQ (largestDifference (mixed[1], out.getReadPointer (1)), 0.0f);

            const Block silence ((size_t)n, 0.0f);
            for (int channel : {0, 1})
            {
                echoPeak = std::max (echoPeak, largestDifference (echo[(size_t)channel], silence.data()));
                reverbPeak = std::max (reverbPeak, largestDifference (reverb[(size_t)channel], silence.data()));
            }
        }

        // The comparison means something only while both effects sound.
        EXPECT_GT (echoPeak, 1e-3f);
        EXPECT_GT (reverbPeak, 1e-3f);
    }
}
