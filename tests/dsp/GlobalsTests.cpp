// The global LFO and modulation oscillator: rates free and tempo-synced,
// wave extremes, delay and fade-in, key trigger, the modulation sine.

#include "Measure.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace vanto::test;

namespace
{
using Settings = std::vector<std::pair<std::string, float>>;

ModuleRunner globalsWith (const Settings& settings, int rate = 8000)
{
    auto runner = ModuleRunner::make<VantoGlobalsDSP> (rate);
    for (auto& [path, value] : settings)
        runner.set (path, value);
    return runner;
}

// A note event: the processor's note-on counter moves on, keys are held.
void noteOn (ModuleRunner& runner, float keysHeld = 1.0f)
{
    runner.zone ("/Vantorel/Host/Note_On_Count") += 1.0f;
    runner.set ("/Vantorel/Host/Keys_Held", keysHeld);
}
} // namespace

TEST (GlobalsLfo, RunsAtItsFreeOrTempoSyncedRate)
{
    struct Case
    {
        float rate, bpm;
        bool sync;
        double expectedHz;
    };
    const std::vector<Case> cases = {
        {1.0f, 120.0f, false, 1.0},  {7.5f, 120.0f, false, 7.5}, {0.2f, 120.0f, false, 0.2},
        {1.0f, 120.0f, true, 2.0},   {1.0f, 300.0f, true, 5.0},  {20.0f, 120.0f, true, 8.0},
        {0.05f, 120.0f, true, 0.25}, {3.0f, 120.0f, true, 3.0},  {10.0f, 90.0f, true, 1.5 / 0.333333},
    };
    for (const auto& c : cases)
    {
        auto runner = globalsWith ({{"/Vantorel/LFO/Rate", c.rate},
                                    {"/Vantorel/Master/BPM", c.bpm},
                                    {"/Vantorel/LFO/Sync", c.sync ? 1.0f : 0.0f},
                                    {"/Vantorel/LFO/Wave", 1.0f}});
        const int frames = (int)(8000 * std::max (4.0, 12.0 / c.expectedHz));
        const auto out = runner.render (frames);
        // The saw rises through zero once per cycle; drift bends the rate by
        // at most 0.3 %.
        EXPECT_NEAR (crossingRate (out[0], 8000.0, 800, (size_t)frames) / c.expectedHz, 1.0, 0.004)
            << "rate " << c.rate << (c.sync ? " synced at " : " free at ") << c.bpm;
    }
}

TEST (GlobalsLfo, WaveExtremes)
{
    struct Case
    {
        float wave;
        double low, high;
    };
    for (auto c : {Case{0.0f, -0.7926, 0.7926}, Case{1.0f, -1.0, 1.0}, Case{2.0f, -1.0, 1.0}})
    {
        // A slow LFO: the de-click smoother rounds off the saw's jump by
        // the rise of a few frames only.
        auto runner = globalsWith ({{"/Vantorel/LFO/Rate", 0.2f}, {"/Vantorel/LFO/Wave", c.wave}});
        const auto out = runner.render (8000 * 12);
        const auto [low, high] = std::minmax_element (out[0].begin() + 8000, out[0].end());
        EXPECT_NEAR (*low, c.low, 5e-3) << "wave " << c.wave;
        EXPECT_NEAR (*high, c.high, 5e-3) << "wave " << c.wave;
    }

    // Random: a value held between wraps, shrinking only a little.
    auto random = globalsWith ({{"/Vantorel/LFO/Rate", 2.0f}, {"/Vantorel/LFO/Wave", 3.0f}});
    const auto out = random.render (16000);
    int changes = 0;
    for (size_t i = 4001; i < out[0].size(); ++i)
        changes += std::abs (out[0][i] - out[0][i - 1]) > 0.01f;
    EXPECT_GE (changes, 2);
    EXPECT_LE (changes, 6 * 20) << "values change only at the 2 Hz wraps (and through the de-click)";
    EXPECT_LE (peakOf (out[0]), 1.0f);
}

TEST (GlobalsLfo, DelayThenFadeInAfterEachStart)
{
    struct Case
    {
        float delay;
        double fade;
    };
    for (auto c : {Case{0.0f, 0.0}, Case{0.1f, 0.0}, Case{0.3f, 0.529}, Case{3.0f, 1.084}})
    {
        // A fast square: the output's size is the delay-and-fade gain.
        auto runner = globalsWith (
            {{"/Vantorel/LFO/Delay", c.delay}, {"/Vantorel/LFO/Wave", 2.0f}, {"/Vantorel/LFO/Rate", 20.0f}});
        runner.render (8000);
        noteOn (runner);
        const int frames = 8000 * 5;
        const auto out = runner.render (frames);
        auto gainAt = [&] (double seconds)
        {
            const auto from = (size_t)(seconds * 8000);
            return (double)peakOf (std::vector<float> (out[0].begin() + (long)from, out[0].begin() + (long)from + 200));
        };
        if (c.delay > 0.0f)
            EXPECT_EQ (peakOf (std::vector<float> (out[0].begin(), out[0].begin() + (long)(c.delay * 8000) - 1)), 0.0f)
                << "silent during the delay " << c.delay;
        if (c.fade > 0.0)
            EXPECT_NEAR (gainAt (c.delay + c.fade / 2 - 0.0125), 0.5, 0.03) << "half way into the fade " << c.delay;
        EXPECT_NEAR (gainAt (c.delay + c.fade + 0.01), 1.0, 1e-3) << "after delay " << c.delay;
    }
}

TEST (GlobalsLfo, KeyTriggerRestartsPhaseAndDelay)
{
    // Key Trig on: every note event restarts the phase (the saw heads for
    // -1, the sine jumps to -0.22) and the delay.
    auto sine = globalsWith ({{"/Vantorel/LFO/Rate", 1.0f}, {"/Vantorel/LFO/Key_Trig", 1.0f}});
    sine.render (3000);
    noteOn (sine);
    EXPECT_NEAR (sine.render (1)[0][0], -0.22, 1e-4);

    auto saw =
        globalsWith ({{"/Vantorel/LFO/Rate", 1.0f}, {"/Vantorel/LFO/Key_Trig", 1.0f}, {"/Vantorel/LFO/Wave", 1.0f}});
    saw.render (6000); // three quarters into the cycle: the saw stands at +0.5
    noteOn (saw);
    EXPECT_NEAR (saw.render (25)[0][24], -1.0, 0.01);

    // Key Trig off: a second note while the first is held restarts nothing;
    // after all keys are up, the next note restarts the delay.
    for (bool keysReleased : {false, true})
    {
        auto held =
            globalsWith ({{"/Vantorel/LFO/Delay", 0.5f}, {"/Vantorel/LFO/Wave", 2.0f}, {"/Vantorel/LFO/Rate", 20.0f}});
        noteOn (held);
        held.render (8000);
        if (keysReleased)
        {
            held.set ("/Vantorel/Host/Keys_Held", 0.0f);
            held.render (16);
        }
        noteOn (held);
        const auto out = held.render (2000);
        EXPECT_EQ (peakOf (out[0]) == 0.0f, keysReleased) << (keysReleased ? "after release" : "while held");
    }
}

TEST (GlobalsLfo, CounterWrapIsANoteEvent)
{
    auto runner = globalsWith ({{"/Vantorel/LFO/Rate", 1.0f}, {"/Vantorel/LFO/Key_Trig", 1.0f}});
    runner.set ("/Vantorel/Host/Note_On_Count", 999999999.0f);
    runner.set ("/Vantorel/Host/Keys_Held", 1.0f);
    runner.render (3000);
    runner.set ("/Vantorel/Host/Note_On_Count", 0.0f);
    EXPECT_NEAR (runner.render (1)[0][0], -0.22, 1e-4);
}

TEST (GlobalsModOsc, SineAtTheModRate)
{
    for (auto [rate, expected] : {std::pair{5.7f, 5.7}, {2.0f, 2.0}, {10.0f, 10.0}})
    {
        auto runner = globalsWith ({{"/Vantorel/Perform/Mod_Rate", rate}});
        const auto out = runner.render (8000 * 4);
        EXPECT_EQ (out[1][0], 0.0f) << "starts at 0";
        EXPECT_NEAR (crossingRate (out[1], 8000.0, 2400, out[1].size()) / expected, 1.0, 1e-3) << rate;
        EXPECT_NEAR (peakOf (out[1]), 1.0, 1e-3);
    }
}

TEST (GlobalsFrame, EveryControlOverItsRangeStaysFiniteAtExtremeRates)
{
    sweepEveryControl<VantoGlobalsDSP> (
        {1, 44100, 192000},
        [] (ModuleRunner& runner, const std::string& path, float value, int rate)
        {
            runner.set ("/Vantorel/LFO/Key_Trig", path == "/Vantorel/LFO/Key_Trig" ? value : 1.0f);
            auto first = runner.render (1024);
            noteOn (runner);
            auto second = runner.render (1024);
            for (size_t c = 0; c < first.size(); ++c)
                ASSERT_TRUE (allFinite (first[c]) && allFinite (second[c]))
                    << path << " = " << value << " at " << rate << " Hz, output " << c + 1;
        });
}
