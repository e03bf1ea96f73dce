// The oscillator and envelope module, measured as a listener hears it:
// pitch, wave shapes, levels, envelope times and curves.

#include "Measure.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

using namespace vanto::test;

namespace
{
using Settings = std::vector<std::pair<std::string, float>>;

// A voice with only VCO1 in the mix, no drift or scatter, the gate closed.
ModuleRunner quietVoice (int rate, const Settings& settings = {})
{
    // Age is set to 0 before the caller's settings are applied. A caller that sets its own Age, as
    // the Age test does, therefore comes later in the sequence of calls.
    auto runner = ModuleRunner::make<VantoVoiceADSP> (rate);
    runner.set ("/Vantorel/Master/Age", 0.0f);
    // Settings are applied in their listed order. Tests that need the note append it last, as the
    // pulse test does with freq.
    for (auto& [path, value] : settings)
        runner.set (path, value);
    return runner;
}

// Builds the module's two inputs, each held at one value for every frame: the first carries the
// LFO level and the second the modulation oscillator. A value of 1 on the second input puts the
// vibrato at its crest.
ModuleRunner::Signals constantInputs (int frames, float lfo, float modOsc)
{
    return {std::vector<float> ((size_t)frames, lfo), std::vector<float> ((size_t)frames, modOsc)};
}

// Compares as a ratio, so the tolerance scales with the expected value: 440.044 Hz against 440 Hz
// gives 1e-4. The expected value must not be zero; every caller passes a positive pitch.
double relativeError (double actual, double expected)
{
    return std::abs (actual / expected - 1.0);
}

// The pitch of a saw from the frames where it falls smoothly through zero.
double sawPitch (const std::vector<float>& x, double rate, size_t from)
{
    // Negating the saw turns its smooth fall into a rise and its reset jump into a drop.
    // crossingRate then sees the ramp rather than the jump, as the comment above says.
    std::vector<float> inverted (x.size());
    std::transform (x.begin(), x.end(), inverted.begin(), [] (float v) { return -v; });
    return crossingRate (inverted, rate, from, x.size());
}
} // namespace

TEST (VoiceAPitch, FollowsNoteRangesFineTuneBendAndModulation)
{
    struct Case
    {
        const char* name;
        Settings settings;
        float lfo, modOsc;
        int output; // 1 VCO1 heard, 2 VCO2 heard
        double expectedHz;
    };
    // Half a semitone, a factor of about 1.0293. With Mod at 1 and the modulation input held at 1,
    // the test expects 440 × 1.0293 ≈ 452.9 Hz.
    const double vibratoUp = std::pow (2.0, 0.5 / 12.0);
    // Expected pitches are worked by hand. Range 16 halves the note and range 2 multiplies it by
    // 4. Fine +50 cents gives 440 × 2^(50/1200) ≈ 452.9 Hz. LFO depth 1 at input 1 adds 2
    // semitones, giving ≈ 493.9 Hz. The ceiling case would reach 40000 Hz at range 2 but is held
    // at 0.2 × 48000 = 9600 Hz.
    const std::vector<Case> cases = {
        {"note 440, range 8", {}, 0, 0, 1, 440.0},
        {"note 100", {{"/Vantorel/freq", 100.0f}}, 0, 0, 1, 100.0},
        {"range 16", {{"/Vantorel/VCO1/Range", 0.0f}}, 0, 0, 1, 220.0},
        {"range 4", {{"/Vantorel/VCO1/Range", 2.0f}}, 0, 0, 1, 880.0},
        {"range 2", {{"/Vantorel/VCO1/Range", 3.0f}}, 0, 0, 1, 1760.0},
        {"VCO2 equal to VCO1", {}, 0, 0, 2, 440.0},
        {"VCO2 fine +50 cents", {{"/Vantorel/VCO2/Fine", 50.0f}}, 0, 0, 2, 440.0 * std::pow (2.0, 50.0 / 1200.0)},
        {"VCO2 sub range +12", {{"/Vantorel/VCO2/Sub_Range", 12.0f}}, 0, 0, 2, 880.0},
        {"VCO2 range 16, sub range -5",
         {{"/Vantorel/VCO2/Range", 0.0f}, {"/Vantorel/VCO2/Sub_Range", -5.0f}},
         0,
         0,
         2,
         220.0 * std::pow (2.0, -5.0 / 12.0)},
        {"bend up 12 semitones",
         {{"/Vantorel/Perform/Bend", 1.0f}, {"/Vantorel/Master/Bend_Range", 12.0f}},
         0,
         0,
         1,
         880.0},
        {"bend down 2 semitones on VCO2",
         {{"/Vantorel/Perform/Bend", -1.0f}},
         0,
         0,
         2,
         440.0 * std::pow (2.0, -2.0 / 12.0)},
        {"mod wheel vibrato at its crest", {{"/Vantorel/Perform/Mod", 1.0f}}, 0, 1, 1, 440.0 * vibratoUp},
        {"LFO to both, VCO1", {{"/Vantorel/Pitch/LFO_Depth", 1.0f}}, 1, 0, 1, 440.0 * std::pow (2.0, 2.0 / 12.0)},
        {"LFO to both, VCO2", {{"/Vantorel/Pitch/LFO_Depth", 1.0f}}, 1, 0, 2, 440.0 * std::pow (2.0, 2.0 / 12.0)},
        {"LFO to VCO1 leaves VCO2",
         {{"/Vantorel/Pitch/LFO_Depth", 1.0f}, {"/Vantorel/Pitch/LFO_Target", 0.0f}},
         1,
         0,
         2,
         440.0},
        {"LFO to VCO2 leaves VCO1",
         {{"/Vantorel/Pitch/LFO_Depth", 1.0f}, {"/Vantorel/Pitch/LFO_Target", 1.0f}},
         -1,
         0,
         1,
         440.0},
        {"ceiling at a fifth of the rate",
         {{"/Vantorel/freq", 10000.0f}, {"/Vantorel/VCO1/Range", 3.0f}},
         0,
         0,
         1,
         0.2 * 48000.0},
    };

    for (const auto& c : cases)
    {
        auto runner = quietVoice (48000, c.settings);
        // For VCO2 cases the mixer is swapped, so the mix carries only VCO2, while out[1] is still
        // the signal measured.
        if (c.output == 2)
        {
            runner.set ("/Vantorel/Mixer/VCO1", 0.0f);
            runner.set ("/Vantorel/Mixer/VCO2", 1.0f);
        }
        const int frames = 24000;
        const auto out = runner.render (frames, constantInputs (frames, c.lfo, c.modOsc));
        // The pitch is measured only over the second half of the half-second render. At 440 Hz the
        // 1e-4 tolerance is about 0.044 Hz.
        const double pitch = sawPitch (out[1], 48000.0, 12000);
        EXPECT_LT (relativeError (pitch, c.expectedHz), 1e-4) << c.name << ": " << pitch;
    }
}

TEST (VoiceAPitch, LowRangeRunsFromItsOwnOffsetWhateverTheNote)
{
    // The expected pitch does not depend on the note. Sub range -12 gives 0.5 Hz and +12 gives 16
    // Hz, which is 5 octaves over 24 steps, or 0.20833 octave per step. Sub range 0 therefore
    // gives 0.5 × 2^2.5 ≈ 2.83 Hz.
    for (auto [subRange, expectedHz] :
         {std::pair{-12.0f, 0.5}, {0.0f, 0.5 * std::pow (2.0, 12.0 * 0.20833333)}, {12.0f, 16.0}})
        for (float note : {110.0f, 880.0f})
        {
            auto runner = quietVoice (8000, {{"/Vantorel/VCO2/Range", 4.0f},
                                             {"/Vantorel/VCO2/Sub_Range", subRange},
                                             {"/Vantorel/freq", note},
                                             {"/Vantorel/Mixer/VCO1", 0.0f},
                                             {"/Vantorel/Mixer/VCO2", 1.0f}});
            // Twelve seconds at 8000 Hz holds six cycles even at the slowest expected pitch of 0.5
            // Hz.
            const int frames = 8000 * 12;
            const auto out = runner.render (frames);
            // The saw falls through zero once per cycle.
            std::vector<float> inverted (out[1].size());
            // The same negation as in sawPitch, but measured from frame 100 to the end of the
            // render.
            std::transform (out[1].begin(), out[1].end(), inverted.begin(), [] (float v) { return -v; });
            EXPECT_LT (relativeError (crossingRate (inverted, 8000.0, 100, (size_t)frames), expectedHz), 2e-3)
                << "sub range " << subRange << ", note " << note;
        }
}

TEST (VoiceAPitch, GlideMovesInOctavesWithItsTimeConstant)
{
    // After a clear the glided pitch sits at 261.626 Hz; a note one octave
    // up approaches it with a time constant equal to the glide time.
    for (float glide : {0.25f, 1.0f})
    {
        auto runner = quietVoice (48000, {{"/Vantorel/freq", 523.252f}, {"/Vantorel/Play/Glide", glide}});
        // The render runs 20% past one glide time constant, so the ±480-frame window around the
        // time constant stays inside it.
        const int frames = (int)(48000 * glide * 1.2);
        const auto out = runner.render (frames);
        const size_t at = (size_t)(48000 * glide);
        // After one time constant the pitch has covered 1 − 1/e ≈ 0.632 of the octave in log
        // terms: 261.626 × 2^0.632 ≈ 405.5 Hz.
        const double expected = 261.626 * std::pow (2.0, 1.0 - std::exp (-1.0));
        // The window spans ±10 ms around the time constant. Because the pitch keeps moving through
        // that window, the tolerance is loosened to 1%.
        EXPECT_LT (relativeError (crossingRate (out[1], 48000.0, at - 480, at + 480, -0.5f), expected), 0.01)
            << "glide " << glide;
    }

    // A glide of 0.0014 s is about 67 frames at 48 kHz, so the pitch measured from frame 100
    // onward should already sit within 1e-3 of the note.
    auto instant = quietVoice (48000, {{"/Vantorel/freq", 523.252f}, {"/Vantorel/Play/Glide", 0.0014f}});
    const auto out = instant.render (4800);
    EXPECT_LT (relativeError (pitchOf (out[1], 48000.0, 50.0, 4000.0, 100, 4000), 523.252), 1e-3);
}

TEST (VoiceAOscillators, PulseWidthsAndSquareSetTheDutyCycle)
{
    struct Case
    {
        const char* name;
        Settings settings;
        float lfo;
        double highShare;
    };
    // For a pulse the share of high frames is 1 − PW: 0.45 gives 0.55. With the LFO at +1, depth 1
    // lifts 0.91 until it clamps at 0.97, leaving 0.03. The LFO at −1 lowers 0.45 to 0.23, giving
    // 0.77. The closed envelope lowers 0.7 to 0.48, giving 0.52. The square case holds 0.505
    // whatever the width.
    const std::vector<Case> cases = {
        {"pulse 0.45", {{"/Vantorel/VCO1/Wave", 1.0f}, {"/Vantorel/PWM/PW", 0.45f}}, 0, 0.55},
        {"pulse 0.7", {{"/Vantorel/VCO1/Wave", 1.0f}, {"/Vantorel/PWM/PW", 0.7f}}, 0, 0.30},
        {"pulse 0.91", {{"/Vantorel/VCO1/Wave", 1.0f}, {"/Vantorel/PWM/PW", 0.91f}}, 0, 0.09},
        {"square ignores the width", {{"/Vantorel/VCO1/Wave", 3.0f}, {"/Vantorel/PWM/PW", 0.91f}}, 0, 0.505},
        {"LFO modulation clamps at 0.97",
         {{"/Vantorel/VCO1/Wave", 1.0f},
          {"/Vantorel/PWM/PW", 0.91f},
          {"/Vantorel/PWM/Depth", 1.0f},
          {"/Vantorel/PWM/Source", 1.0f}},
         1,
         0.03},
        {"LFO modulation lowers the width by 0.22",
         {{"/Vantorel/VCO1/Wave", 1.0f},
          {"/Vantorel/PWM/PW", 0.45f},
          {"/Vantorel/PWM/Depth", 1.0f},
          {"/Vantorel/PWM/Source", 1.0f}},
         -1,
         0.77},
        {"closed Envelope 1 as the source lowers the width by 0.22",
         {{"/Vantorel/VCO1/Wave", 1.0f},
          {"/Vantorel/PWM/PW", 0.7f},
          {"/Vantorel/PWM/Depth", 1.0f},
          {"/Vantorel/PWM/Source", 2.0f}},
         0,
         0.52},
        {"manual source ignores the LFO",
         {{"/Vantorel/VCO1/Wave", 1.0f}, {"/Vantorel/PWM/PW", 0.7f}, {"/Vantorel/PWM/Depth", 1.0f}},
         1,
         0.30},
    };

    for (const auto& c : cases)
    {
        // 100 Hz: 480 frames per cycle, so the edge smoothing barely counts.
        auto settings = c.settings;
        settings.push_back ({"/Vantorel/freq", 100.0f});
        auto runner = quietVoice (48000, settings);
        const int frames = 48000;
        // One second at 100 Hz; only the second half, 50 whole cycles, is counted.
        const auto out = runner.render (frames, constantInputs (frames, c.lfo, 0));
        const auto& mix = out[1];
        const auto high = std::count_if (mix.begin() + 24000, mix.end(), [] (float v) { return v > 0.0f; });
        // A tolerance of 0.006 is about 3 frames of each 480-frame cycle.
        EXPECT_NEAR ((double)high / 24000.0, c.highShare, 0.006) << c.name;
        // A peak of 0.8 matches the peak the mixer test expects from VCO1 alone at its default
        // level.
        EXPECT_NEAR (peakOf (mix, 24000), 0.8, 0.01) << c.name;
    }
}

TEST (VoiceAOscillators, TriangleRisesOverMoreThanHalfTheCycle)
{
    auto runner =
        quietVoice (48000, {{"/Vantorel/freq", 100.0f}, {"/Vantorel/VCO1/Wave", 2.0f}, {"/Vantorel/Mixer/VCO1", 1.0f}});
    const auto out = runner.render (48000);
    const auto& x = out[1];
    size_t rising = 0;
    // Frames 24001 to 47999 give 23999 differences, the divisor used below. A rising share of
    // 0.537 means the wave rises over about 53.7% of each cycle.
    for (size_t i = 24001; i < x.size(); ++i)
        rising += x[i] > x[i - 1];
    EXPECT_NEAR ((double)rising / 23999.0, 0.537, 0.005);
    EXPECT_NEAR (*std::max_element (x.begin() + 24000, x.end()), 1.0, 0.01);
    EXPECT_NEAR (*std::min_element (x.begin() + 24000, x.end()), -1.0, 0.01);
}

TEST (VoiceAOscillators, HighSawAliasesFarLessThanANaiveSaw)
{
    // 4567 Hz does not divide 48000, so aliased partials land between the harmonics, where
    // inharmonicShare can see them.
    const double rate = 48000.0, hz = 4567.0;
    auto runner = quietVoice (48000, {{"/Vantorel/freq", (float)hz}, {"/Vantorel/Mixer/VCO1", 1.0f}});
    const auto out = runner.render (12000);

    // The reference is a saw with no smoothing, falling from 1 to −1 like the module's own. Its
    // phase advances before the first sample is written.
    std::vector<float> naive (out[1].size());
    double phase = 0.0;
    for (auto& v : naive)
    {
        phase += hz / rate;
        phase -= std::floor (phase);
        v = (float)(1.0 - 2.0 * phase);
    }

    const double smoothed = inharmonicShare (out[1], rate, hz, 4000, 4096);
    const double plain = inharmonicShare (naive, rate, hz, 4000, 4096);
    // The smoothed saw must put less than a tenth of the naive saw's share outside the harmonics.
    EXPECT_LT (smoothed, plain / 10.0) << "smoothed " << smoothed << ", naive " << plain;
}

TEST (VoiceAOscillators, HardSyncLocksVco2ToVco1)
{
    for (bool sync : {false, true})
    {
        auto runner = quietVoice (48000, {{"/Vantorel/freq", 200.0f},
                                          {"/Vantorel/VCO2/Sub_Range", 7.0f},
                                          {"/Vantorel/VCO2/Sync", sync ? 1.0f : 0.0f},
                                          {"/Vantorel/Mixer/VCO1", 0.0f},
                                          {"/Vantorel/Mixer/VCO2", 1.0f}});
        const auto out = runner.render (24000);
        // Free running, VCO2 sits 7 semitones above 200 Hz, at ≈ 299.7 Hz. When synced, its resets
        // follow VCO1, so the fundamental heard is 200 Hz.
        const double expected = sync ? 200.0 : 200.0 * std::pow (2.0, 7.0 / 12.0);
        EXPECT_LT (relativeError (pitchOf (out[1], 48000.0, 50.0, 4000.0, 12000), expected), 1e-3)
            << (sync ? "synced" : "free");
        // Checked from frame 100 onward; a peak above 1.15 would mean the reset edges overshoot.
        EXPECT_LT (peakOf (out[1], 100), 1.15) << "the reset jumps are smoothed, not overshooting";
    }
}

TEST (VoiceAOscillators, CrossModulationActsOnlyAboveItsThreshold)
{
    auto render = [] (float depth)
    {
        auto runner = quietVoice (48000, {{"/Vantorel/freq", 220.0f}, {"/Vantorel/XMod/Depth", depth}});
        return runner.render (24000)[1];
    };
    const auto none = render (0.0f);
    // The two vectors are compared exactly, so a depth of 0.08 must leave every sample bit for bit
    // unchanged.
    EXPECT_EQ (render (0.08f), none) << "depth up to 0.086 has no effect";

    // At full depth the VCO2 saw sweeps VCO1 upward by up to about 6.5
    // octaves (held below a fifth of the rate): its mean rate rises a lot.
    const auto full = render (1.0f);
    EXPECT_TRUE (allFinite (full));
    // Counts upward zero crossings in the second half only. Without cross modulation, 220 Hz over
    // 12000 frames gives about 55.
    auto crossings = [] (const std::vector<float>& x)
    {
        int count = 0;
        for (size_t i = 12001; i < x.size(); ++i)
            count += x[i - 1] < 0.0f && x[i] >= 0.0f;
        return count;
    };
    EXPECT_GT (crossings (full), 3 * crossings (none));
}

TEST (VoiceASub, FollowsVco1OneOrTwoOctavesDown)
{
    struct Case
    {
        float type;
        double expectedHz;
    };
    // Type 0 follows VCO1 one octave down (220 Hz). Types 1 and 2 follow it two octaves down (110
    // Hz), and type 2 also peaks at 1.5 instead of 1.0.
    for (auto c : {Case{0.0f, 220.0}, Case{1.0f, 110.0}, Case{2.0f, 110.0}})
    {
        auto runner = quietVoice (
            48000,
            {{"/Vantorel/Mixer/VCO1", 0.0f}, {"/Vantorel/Mixer/Sub", 1.0f}, {"/Vantorel/Mixer/Sub_Type", c.type}});
        const auto out = runner.render (48000);
        EXPECT_LT (relativeError (pitchOf (out[1], 48000.0, 50.0, 4000.0, 12000), c.expectedHz), 1e-3)
            << "sub type " << c.type;
        // Whole sub cycles (436.36 frames at 110 Hz, 24 cycles) average to 0.
        EXPECT_NEAR (meanOf (out[1], 24000, 24000 + 10473), 0.0, 0.01) << "sub type " << c.type;
        EXPECT_NEAR (peakOf (out[1], 24000), c.type > 1.5f ? 1.5 : 1.0, 0.02) << "sub type " << c.type;
    }
}

TEST (VoiceANoise, KeepsItsLevelAcrossSampleRates)
{
    std::vector<double> levels;
    // Each rate renders half a second and takes the RMS from a tenth of a second onward. Every
    // level must then lie within 1 dB of the 44100 Hz level.
    for (int rate : {44100, 48000, 96000, 192000})
    {
        auto runner = quietVoice (rate, {{"/Vantorel/Mixer/VCO1", 0.0f}, {"/Vantorel/Mixer/Noise", 1.0f}});
        const auto out = runner.render (rate / 2);
        levels.push_back (rmsOf (out[1], (size_t)rate / 10));
    }
    for (double level : levels)
    {
        EXPECT_GT (level, 0.05);
        EXPECT_LT (std::abs (20.0 * std::log10 (level / levels[0])), 1.0) << level << " against " << levels[0];
    }
}

TEST (VoiceAMixer, LevelsRingModulatorAndOutputScaling)
{
    auto silent = quietVoice (48000, {{"/Vantorel/Mixer/VCO1", 0.0f}});
    // With the VCO1 level at 0, every output must be exactly silent even though both inputs are
    // non-zero.
    for (const auto& x : silent.render (4800, constantInputs (4800, 0.7f, 0.3f)))
        EXPECT_EQ (peakOf (x), 0.0f) << "all levels 0 (envelopes closed) give exact silence";

    // Noise_Src 1 with the Noise level at 1 routes the ring modulator into the mix. VCO2 is moved
    // 7 semitones from VCO1 so the two differ in pitch.
    auto ring = quietVoice (48000, {{"/Vantorel/Mixer/VCO1", 0.0f},
                                    {"/Vantorel/Mixer/Noise", 1.0f},
                                    {"/Vantorel/Mixer/Noise_Src", 1.0f},
                                    {"/Vantorel/VCO2/Sub_Range", 7.0f}});
    const auto ringOut = ring.render (24000);
    EXPECT_GT (rmsOf (ringOut[1], 12000), 0.25) << "the ring modulator sounds with both VCO levels at 0";

    auto full = quietVoice (
        48000, {{"/Vantorel/Mixer/VCO2", 0.6f}, {"/Vantorel/Mixer/Sub", 0.5f}, {"/Vantorel/Mixer/Noise", 0.4f}});
    const auto out = full.render (9600);
    // Output 0 must equal the mix times 0.4 exactly in float, frame by frame. This is the scaled
    // signal the chain test feeds onward.
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], out[1][i] * 0.4f) << "frame " << i;

    auto single = quietVoice (48000, {{"/Vantorel/freq", 100.0f}});
    EXPECT_NEAR (peakOf (single.render (9600)[1], 4800), 0.8, 0.01) << "VCO1 at 0.8 alone peaks at 0.8";
}

namespace
{
// Holds outputs 2 and 3 of the voice, the two envelopes, over the frames after settling.
struct EnvelopeRun
{
    std::vector<float> env1, env2;
};

// Opens the gate at frame `on` and closes it at frame `off`, at a rate,
// after `settle` frames with the gate closed (which let the smoothed type
// reach its value); frames count from the end of the settling.
EnvelopeRun playNote (int rate, const Settings& settings, int on, int off, int total, int settle = 0)
{
    auto runner = quietVoice (rate, settings);
    // The settling frames are rendered and their output is dropped.
    runner.render (settle);
    EnvelopeRun run{std::vector<float> ((size_t)total), std::vector<float> ((size_t)total)};
    int done = 0;
    // Three spans, each with its gate set before its render: closed until `on`, open until `off`,
    // closed until `total`. The arguments must keep on ≤ off ≤ total.
    for (auto [until, gate] : {std::pair{on, 0.0f}, {off, 1.0f}, {total, 0.0f}})
    {
        runner.set ("/Vantorel/gate", gate);
        // A span that does not move past `done`, such as on = 0, renders nothing. Its gate value
        // is still set, and the next span's value then replaces it.
        if (until <= done)
            continue;
        const auto out = runner.render (until - done);
        // Each span's envelope frames land at offset `done`, so the three renders join into one
        // contiguous run.
        std::copy (out[2].begin(), out[2].end(), run.env1.begin() + done);
        std::copy (out[3].begin(), out[3].end(), run.env2.begin() + done);
        done = until;
    }
    return run;
}
} // namespace

TEST (VoiceAEnvelopes, AnalogAttackTimesSustainAndRelease)
{
    struct Case
    {
        float attack, sustain, release;
        double attackSeconds, sustainLevel, releaseSeconds;
    };
    // The sustain level is 1 − (1 − S)^1.71: S = 0.5 gives ≈ 0.694. The middle release time is the
    // geometric mean of e^−4.2336 and e^−3.0726, about 0.0259 s.
    const std::vector<Case> cases = {
        {0.0f, 0.5f, 5.0f, 0.0025, 1.0 - std::pow (0.5, 1.71), 0.216},
        {5.0f, 0.2f, 2.5f, 0.183, 1.0 - std::pow (0.8, 1.71), std::exp (0.5 * (-4.233607 - 3.072613))},
        {8.0f, 0.8f, 1.0f, 0.940, 1.0 - std::pow (0.2, 1.71), 0.0036},
    };
    for (int rate : {44100, 48000})
        for (const auto& c : cases)
        {
            // The gate opens at frame 0 and closes after 3 s. The run lasts 5 s, which leaves 2 s
            // for the release.
            const int off = rate * 3;
            const auto run = playNote (rate,
                                       {{"/Vantorel/Env1/Attack", c.attack},
                                        {"/Vantorel/Env1/Decay", 0.0f},
                                        {"/Vantorel/Env1/Sustain", c.sustain},
                                        {"/Vantorel/Env1/Release", c.release}},
                                       0, off, rate * 5);
            const double peakAt = (double)firstReach (run.env1, 1.0f) / rate;
            // Timing tolerances are 2% plus two frames, so the 2.5 ms attack still gets a margin
            // of a few frames.
            EXPECT_NEAR (peakAt, c.attackSeconds, 0.02 * c.attackSeconds + 2.0 / rate) << "attack " << c.attack;
            EXPECT_NEAR (run.env1[(size_t)off - 1], c.sustainLevel, 1e-3) << "sustain " << c.sustain;

            // One time constant after the gate closes, the level is down by e.
            const auto fallen = firstFall (run.env1, (float)(c.sustainLevel / std::exp (1.0)), (size_t)off);
            EXPECT_NEAR ((double)(fallen - off) / rate, c.releaseSeconds, 0.02 * c.releaseSeconds + 2.0 / rate)
                << "release " << c.release << " at " << rate;
        }
}

TEST (VoiceAEnvelopes, AnalogCurveBendsTheAttack)
{
    // The attack charges toward c = 1.7 + 2.3 * Curve and ends at 1 after
    // the attack time: halfway through, the level is c * (1 - sqrt(1 - 1/c)).
    for (float curve : {0.0f, 0.5f, 1.0f})
    {
        const auto run =
            playNote (48000, {{"/Vantorel/Env2/Attack", 5.0f}, {"/Vantorel/Env2/Curve", curve}}, 0, 48000, 48000);
        // c runs from 1.7 to 4.0. At curve 0 the expected halfway level is 1.7 × (1 − √(1 −
        // 1/1.7)) ≈ 0.609. At curve 1 it is 4 × (1 − √0.75) ≈ 0.536.
        const double c = 1.7 + 2.3 * curve;
        // Half of the 0.183 s attack at 48 kHz, frame 4392.
        const auto half = (size_t)(0.183 * 48000 / 2);
        EXPECT_NEAR (run.env2[half], c * (1.0 - std::sqrt (1.0 - 1.0 / c)), 0.01) << "curve " << curve;
    }
}

TEST (VoiceAEnvelopes, FirmwareLawTicksAttacksLinearlyAndDecaysPerTick)
{
    for (int rate : {44100, 48000})
    {
        // The tick is rounded to whole frames: 185 at 44100 Hz and 202 at 48000 Hz. The settle of
        // 240 ticks is also a whole number of ticks.
        const int tick = (int)(rate * 0.004199916 + 0.5);
        const int on = 100;
        const auto run = playNote (rate,
                                   {{"/Vantorel/Env1/Type", 1.0f},
                                    {"/Vantorel/Env1/Attack", 5.0f},
                                    {"/Vantorel/Env1/Decay", 0.0f},
                                    {"/Vantorel/Env1/Sustain", 0.5f},
                                    {"/Vantorel/Env1/Release", 5.0f}},
                                   on, rate * 3, rate * 5, tick * 240);
        // A note between ticks starts at the next tick: frame N.
        // (The smoothed type stops a hair below 1 in float, so the analog law
        // leaks in at about -90 dB.)
        EXPECT_EQ (firstReach (run.env1, 1e-4f), tick) << rate;

        // Linear attack over 0.4306 s (in whole ticks), then the 1 ms smoother.
        const double reached = (double)firstReach (run.env1, 0.999f) / rate;
        // At 48 kHz this expects 0.4306 + 202/48000 ≈ 0.435 s.
        EXPECT_NEAR (reached, 0.4306 + (double)tick / rate, 0.02) << rate;
        // Frame 202 + 10334 = 10536 at 48 kHz, the middle of a linear rise from 0 to 1.
        const double midway = run.env1[(size_t)(tick + 0.4306 * rate / 2)];
        EXPECT_NEAR (midway, 0.5, 0.03) << "linear rise at " << rate;

        // The firmware law holds exactly 0.5, where the analog law would give 1 − 0.5^1.71 ≈
        // 0.694.
        EXPECT_NEAR (run.env1[(size_t)rate * 3 - 1], 0.5, 1e-3) << "the firmware sustain is linear";
        const auto fallen = firstFall (run.env1, (float)(0.5 / std::exp (1.0)), (size_t)rate * 3);
        EXPECT_NEAR ((double)(fallen - rate * 3) / rate, 0.823, 0.823 * 0.02) << "release at " << rate;
    }
}

TEST (VoiceAEnvelopes, ShortGatesBetweenTicks)
{
    // A gate shorter than a tick: the firmware law sees the note at the next
    // tick with the gate already closed, so it never rises; the analog law
    // rises for as long as the gate stays open.
    const auto firmware =
        playNote (48000, {{"/Vantorel/Env1/Type", 1.0f}, {"/Vantorel/Env1/Attack", 0.0f}}, 10, 60, 4800, 202 * 240);
    EXPECT_LT (peakOf (firmware.env1), 1e-4f);

    // With attack 0 the analog attack takes about 2.5 ms, about 120 frames. Fifty frames of open
    // gate therefore reach some level but stay below 1.
    const auto analog = playNote (48000, {{"/Vantorel/Env1/Attack", 0.0f}}, 10, 60, 4800);
    EXPECT_GT (peakOf (analog.env1), 0.3f);
    EXPECT_LT (peakOf (analog.env1), 1.0f);
}

TEST (VoiceAAge, DriftAndScatterVanishAtAgeZeroAndStayBoundedAtOne)
{
    for (float age : {0.0f, 1.0f})
        for (float note : {220.0f, 330.0f, 440.0f, 587.33f})
        {
            auto runner = quietVoice (
                48000, {{"/Vantorel/freq", note}, {"/Vantorel/Master/Age", age}, {"/Vantorel/Env1/Attack", 5.0f}});
            runner.render (1000 + (int)note); // notes start at different frames
            runner.set ("/Vantorel/gate", 1.0f);
            const auto out = runner.render (24000);

            const double pitch = sawPitch (out[1], 48000.0, 12000);
            const double octaves = std::log2 (pitch / note);
            if (age == 0.0f)
                EXPECT_LT (std::abs (octaves), 1e-5) << note;
            else
                EXPECT_LT (std::abs (octaves), 0.002 + 5 * 0.0009) << note;

            const double attack = (double)firstReach (out[2], 1.0f) / 48000.0;
            if (age == 0.0f)
                EXPECT_NEAR (attack, 0.183, 0.001) << note;
            else
                EXPECT_NEAR (attack, 0.183, 0.183 * 0.125) << note;
        }
}

TEST (VoiceAFrame, EveryControlOverItsRangeStaysFiniteAtExtremeRates)
{
    // Every source in the mix, sync and cross modulation on, a gate that
    // opens and closes, the LFO and modulation inputs moving.
    const Settings busy = {{"/Vantorel/Mixer/VCO2", 1.0f},
                           {"/Vantorel/Mixer/Sub", 1.0f},
                           {"/Vantorel/Mixer/Noise", 1.0f},
                           {"/Vantorel/XMod/Depth", 0.5f},
                           {"/Vantorel/VCO2/Sync", 1.0f}};
    // Runs the callback for each control, value and rate over the three rates, including the
    // extreme rate of 1 Hz.
    sweepEveryControl<VantoVoiceADSP> (
        {1, 44100, 192000},
        [&] (ModuleRunner& runner, const std::string& path, float value, int rate)
        {
            for (auto& [busyPath, busyValue] : busy)
                runner.set (busyPath, busyPath == path ? value : busyValue);
            // A 3 Hz sine on the LFO input and noise on the modulation input. The sine's rate is
            // raised to at least 8 when the module runs at 1 Hz.
            auto inputs = ModuleRunner::Signals{testSine (2048, 3.0, std::max (rate, 8)), testNoise (2048)};
            runner.set ("/Vantorel/gate", path == "/Vantorel/gate" ? value : 1.0f);
            // Two renders of 1024 frames each are fed the same inputs: the first with the gate
            // open, the second with it closed. Every output of both must be finite.
            auto first = runner.render (1024, inputs);
            runner.set ("/Vantorel/gate", 0.0f);
            auto second = runner.render (1024, inputs);
            for (size_t c = 0; c < first.size(); ++c)
                ASSERT_TRUE (allFinite (first[c]) && allFinite (second[c]))
                    << path << " = " << value << " at " << rate << " Hz, output " << c + 1;
        });
}

TEST (VoiceAChain, NotesThroughTheLfoOscillatorsAndFilterArePitchedAndAudible)
{
    // The voice wiring of the plug-in: globals feeds the LFO and modulation
    // inputs of voiceA and voiceB; voiceA's mix x 0.4 and its envelopes
    // feed voiceB.
    const int rate = 48000, frames = rate;
    for (float note : {110.0f, 440.0f})
    {
        auto globals = ModuleRunner::make<VantoGlobalsDSP> (rate);
        auto oscillators = quietVoice (rate, {{"/Vantorel/freq", note}, {"/Vantorel/gate", 1.0f}});
        auto filter = ModuleRunner::make<VantoVoiceBDSP> (rate);
        filter.set ("/Vantorel/freq", note);
        filter.set ("/Vantorel/gate", 1.0f);
        filter.set ("/Vantorel/Master/Age", 0.0f);

        // The globals module runs alone, and its outputs serve as voiceA's two inputs and as
        // voiceB's last two.
        const auto modulation = globals.render (frames);
        const auto voice = oscillators.render (frames, modulation);
        // voiceB receives voiceA's output 0 (the mix × 0.4), its two envelopes, and then the two
        // modulation signals.
        const auto out = filter.render (frames, {voice[0], voice[2], voice[3], modulation[0], modulation[1]});

        EXPECT_GT (rmsOf (out[0], (size_t)rate / 2), 0.01) << note;
        // The filtered output's pitch is searched between 50 and 2000 Hz over the second
        // half-second and must be within 1% of the note.
        EXPECT_LT (relativeError (pitchOf (out[0], rate, 50.0, 2000.0, (size_t)rate / 2), note), 0.01) << note;
    }
}
