// The voice filter and amplifier: what a listener hears of the corner
// frequency, slopes, resonance, high-pass positions, drive, amplifier curve,
// gate follower, velocity, per-note randomness and thump.

#include "Measure.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>

using namespace vanto::test;

namespace
{
using Signal = ModuleRunner::Signal;
using Signals = ModuleRunner::Signals;

struct Setting
{
    std::string path;
    float value;
};

using Settings = std::vector<Setting>;

// A level change in dB as a gain.
double dB (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

// Gain of the output path for a small signal at 24 dB, low resonance, Drive 0
// and a settled amplifier: the saturator's slope 1.1 times the output gain 2.
constexpr double pathGain = 2.2;
// The same through the 12 dB slope (first section's clipped output): a
// reference gain measured once and kept.
constexpr double pathGain12 = 2.2 * 0.75535524 * 5.0 / 3.0;
// At 24 dB, BP and HP add their mode gains (+1.6 dB and -1.2 dB).
const double pathGainBp = pathGain * dB (1.6);
const double pathGainHp = pathGain * dB (-1.2);

// The span of the cutoff's modulation routes: three decades, in octaves.
const double modulationOctaves = std::log2 (1000.0);

// The corner that the Cutoff control alone gives, in Hz: 10 Hz to 20 kHz.
double cutoffHz (double cutoff, double octaves = 0.0)
{
    return 10.0 * std::pow (2.0, std::log2 (2000.0) * cutoff + octaves);
}

// A voice with every term but the one under test out of the way: Gate mode
// with the gate held (the amplitude settles at 1), no age, no envelope, key or
// velocity term on the cutoff, Flat position, no drive, low resonance.
ModuleRunner quietVoice (int rate, const Settings& settings)
{
    auto runner = ModuleRunner::make<VantoVoiceBDSP> (rate);
    const Settings base{{"/Vantorel/VCA/Mode", 1},      {"/Vantorel/gate", 1},          {"/Vantorel/Master/Age", 0},
                        {"/Vantorel/VCF/Env_Depth", 0}, {"/Vantorel/VCF/Key_Track", 0}, {"/Vantorel/freq", 261.63f},
                        {"/Vantorel/VCF/Drive", 0},     {"/Vantorel/VCF/Resonance", 0}, {"/Vantorel/VCF/Cutoff", 0.5f}};
    for (const auto& s : base)
        runner.set (s.path, s.value);
    for (const auto& s : settings)
        runner.set (s.path, s.value);
    return runner;
}

// Five input channels: audio, Envelope 1, Envelope 2, LFO, modulation oscillator.
Signals voiceInputs (Signal audio, float env1 = 0, float env2 = 0, float lfo = 0, float modOsc = 0)
{
    const auto n = audio.size();
    return {std::move (audio), Signal (n, env1), Signal (n, env2), Signal (n, lfo), Signal (n, modOsc)};
}

// Amplitude of the component at hz in x from a frame on, over whole periods.
double amplitudeAt (const Signal& x, size_t from, double hz, double rate)
{
    const auto periods = std::floor ((double)(x.size() - from) * hz / rate);
    return toneAmplitude (x, from, (size_t)std::lround (periods * rate / hz), hz, rate);
}

// Gain of the voice for a small sine after every smoother and filter settled.
double gainAt (ModuleRunner& runner, double hz, int rate, float env2 = 0, float lfo = 0, float modOsc = 0)
{
    constexpr float amplitude = 1e-3f;
    const int settle = rate / 2;
    const int measure = std::max (rate / 2, (int)(12.0 * rate / hz));
    const auto out = runner.render (
        settle + measure, voiceInputs (testSine (settle + measure, hz, rate, amplitude), 0, env2, lfo, modOsc));
    return amplitudeAt (out[0], (size_t)settle, hz, rate) / amplitude;
}

// Output for a constant input once everything has settled.
float settledDc (ModuleRunner& runner, float input, int rate, float env1 = 0)
{
    const int frames = rate;
    return runner.render (frames, voiceInputs (Signal ((size_t)frames, input), env1)).front().back();
}

// A test name from a case's description ("LP24 corner" -> "LP24Corner").
template <typename Case> std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name; *c != 0; ++c)
    {
        if (std::isalnum ((unsigned char)*c))
        {
            name += upper ? (char)std::toupper ((unsigned char)*c) : *c;
            upper = false;
        }
        else
            upper = true;
    }
    return name;
}

// The per-note random values (cutoff, level) a note draws when its gate
// opens at a frame: reference values of the module's generator from a clear,
// computed once (x <- (x + 12345) * 1103515245 over 32 bits, eight steps per
// frame, the frame's first two steps as signed fractions of 2^31) and kept.
struct NoteDraws
{
    long frame;
    float cutoff, level;
};
constexpr NoteDraws firstNote{0, -0.3448517f, -0.6951914f};
constexpr NoteDraws secondNote{73234, 0.0386067f, -0.36714f};
constexpr NoteDraws thirdNote{98011, -0.9777398f, -0.6842997f};
} // namespace

//==============================================================================
struct ResponseCase
{
    const char* name;
    int mode, slope;
    float resonance;
    double ratio; // test frequency / corner
    double expectedGain;
};

class VoiceBResponse : public ::testing::TestWithParam<ResponseCase>
{
};

// Small-signal gain per mode, slope and resonance at multiples of the corner
// (Cutoff 0.5 = 447 Hz at 48 kHz). Low resonance is Q 0.5 per section (each
// section 1/(1 + w^2) in LP); BP damps to 0.8 of it.
TEST_P (VoiceBResponse, GainAtMultiplesOfTheCorner)
{
    const auto& c = GetParam();
    auto runner = quietVoice (48000, {{"/Vantorel/VCF/Mode", (float)c.mode},
                                      {"/Vantorel/VCF/Slope", (float)c.slope},
                                      {"/Vantorel/VCF/Resonance", c.resonance}});
    const auto gain = gainAt (runner, c.ratio * cutoffHz (0.5), 48000);
    EXPECT_NEAR (gain / c.expectedGain, 1.0, 0.03) << c.name << ": gain " << gain;
}

INSTANTIATE_TEST_SUITE_P (
    ModesSlopesResonance, VoiceBResponse,
    ::testing::Values (
        ResponseCase{"LP24 passband", 0, 0, 0, 0.1, pathGain / (1.01 * 1.01)},
        ResponseCase{"LP24 corner", 0, 0, 0, 1, pathGain * 0.25},
        ResponseCase{"LP24 two octaves up", 0, 0, 0, 4, pathGain / (17.0 * 17.0)},
        ResponseCase{"LP12 corner", 0, 1, 0, 1, pathGain12 * 0.5},
        ResponseCase{"LP12 two octaves up", 0, 1, 0, 4, pathGain12 / 17.0},
        ResponseCase{"HP24 corner", 2, 0, 0, 1, pathGainHp * 0.25},
        ResponseCase{"HP24 two octaves down", 2, 0, 0, 0.25, pathGainHp / (17.0 * 17.0)},
        ResponseCase{"HP24 passband", 2, 0, 0, 8, pathGainHp*(64.0 / 65.0) * (64.0 / 65.0)},
        ResponseCase{"HP12 corner", 2, 1, 0, 1, pathGain12 * 0.5},
        ResponseCase{"HP12 two octaves down", 2, 1, 0, 0.25, pathGain12 / 17.0},
        // BP: low-pass into high-pass, damping 1.6: each 1/|1 - w^2 + 1.6jw|.
        ResponseCase{"BP24 corner", 1, 0, 0, 1, pathGainBp / (1.6 * 1.6)},
        ResponseCase{"BP24 two octaves down", 1, 0, 0, 0.25, pathGainBp * 0.98110 * 0.061319},
        ResponseCase{"BP24 two octaves up", 1, 0, 0, 4, pathGainBp * 0.98110 * 0.061319},
        ResponseCase{"BP12 is the first low-pass", 1, 1, 0, 1, pathGain12 / 1.6},
        // Resonance peaks: damping 0.48153 and -8 dB at 0.5, 0.21236 and -15.9 dB at 1.
        ResponseCase{"LP24 corner, resonance 0.5", 0, 0, 0.5f, 1, pathGain * 0.3981072 / (0.48153 * 0.48153)},
        ResponseCase{"LP24 corner, resonance 1", 0, 0, 1, 1, pathGain * 0.1603245 / (0.21236 * 0.21236)},
        ResponseCase{"LP12 corner, resonance 1", 0, 1, 1, 1, pathGain12 * 0.1603245 / 0.21236},
        ResponseCase{"BP24 corner, resonance 1", 1, 0, 1, 1, pathGainBp * 0.1603245 / (0.16989 * 0.16989)}),
    caseName<ResponseCase>);

//==============================================================================
struct CutoffCase
{
    const char* name;
    int rate;
    Settings settings;
    float env2, lfo, modOsc;
    double expectedHz;
};

class VoiceBCutoff : public ::testing::TestWithParam<CutoffCase>
{
};

// The corner moves with the Cutoff control and every modulation route as the
// exponential law says; measured where the 12 dB low-pass is 6 dB down.
TEST_P (VoiceBCutoff, CornerFollowsTheLaw)
{
    const auto& c = GetParam();
    auto settings = c.settings;
    settings.push_back ({"/Vantorel/VCF/Slope", 1});
    auto runner = quietVoice (c.rate, settings);
    const auto gain = gainAt (runner, c.expectedHz, c.rate, c.env2, c.lfo, c.modOsc);
    EXPECT_NEAR (gain / (pathGain12 * 0.5), 1.0, 0.03) << c.name << ": gain " << gain;
}

INSTANTIATE_TEST_SUITE_P (
    ControlsAndRoutes, VoiceBCutoff,
    ::testing::Values (
        CutoffCase{"cutoff 0.5", 48000, {{"/Vantorel/VCF/Cutoff", 0.5f}}, 0, 0, 0, cutoffHz (0.5)},
        CutoffCase{"cutoff 0.8", 48000, {{"/Vantorel/VCF/Cutoff", 0.8f}}, 0, 0, 0, cutoffHz (0.8)},
        CutoffCase{"cutoff 0 stops at the 20 Hz floor", 48000, {{"/Vantorel/VCF/Cutoff", 0}}, 0, 0, 0, 20},
        CutoffCase{"cutoff 1 stops at 0.45 SR", 44100, {{"/Vantorel/VCF/Cutoff", 1}}, 0, 0, 0, 19845},
        CutoffCase{"key track 1, an octave up",
                   48000,
                   {{"/Vantorel/VCF/Key_Track", 1}, {"/Vantorel/freq", 523.26f}},
                   0,
                   0,
                   0,
                   cutoffHz (0.5, modulationOctaves / 10.0)},
        CutoffCase{"key track 0.5, two octaves up",
                   48000,
                   {{"/Vantorel/VCF/Key_Track", 0.5f}, {"/Vantorel/freq", 1046.52f}},
                   0,
                   0,
                   0,
                   cutoffHz (0.5, modulationOctaves / 10.0)},
        CutoffCase{"key track 1, a note below 20 Hz acts as 20 Hz",
                   48000,
                   {{"/Vantorel/VCF/Cutoff", 0.8f}, {"/Vantorel/VCF/Key_Track", 1}, {"/Vantorel/freq", 5}},
                   0,
                   0,
                   0,
                   cutoffHz (0.8, modulationOctaves* std::log2 (20.0 / 261.63) / 10.0)},
        CutoffCase{"Envelope 2 on input 3, positive",
                   48000,
                   {{"/Vantorel/VCF/Cutoff", 0.2f}, {"/Vantorel/VCF/Env_Depth", 0.25f}},
                   0.8f,
                   0,
                   0,
                   cutoffHz (0.2, modulationOctaves * 1.1003433 * 0.8 * 0.25)},
        CutoffCase{"Envelope 2 negative stops at 20 Hz",
                   48000,
                   {{"/Vantorel/VCF/Env_Depth", 1}, {"/Vantorel/VCF/Env_Polarity", 1}},
                   1,
                   0,
                   0,
                   20},
        CutoffCase{"LFO on input 4",
                   48000,
                   {{"/Vantorel/VCF/LFO_Depth", 0.5f}},
                   0,
                   -1,
                   0,
                   cutoffHz (0.5, -modulationOctaves * 0.3 * 0.5)},
        CutoffCase{"modulation oscillator on input 5",
                   48000,
                   {{"/Vantorel/Perform/Mod", 1}, {"/Vantorel/Perform/Mod_VCF", 1}},
                   0,
                   0,
                   1,
                   cutoffHz (0.5, modulationOctaves * 0.12)},
        CutoffCase{"pitch bend",
                   48000,
                   {{"/Vantorel/Perform/Bend", -0.5f}, {"/Vantorel/Master/Bend_VCF", 1}},
                   0,
                   0,
                   0,
                   cutoffHz (0.5, -modulationOctaves * 0.35 * 0.5)},
        CutoffCase{"velocity",
                   48000,
                   {{"/Vantorel/VCF/Vel_Depth", 1}, {"/Vantorel/gain", 1}},
                   0,
                   0,
                   0,
                   cutoffHz (0.5, modulationOctaves * 0.25)}),
    caseName<CutoffCase>);

//==============================================================================
struct PositionCase
{
    const char* name;
    float position;
    double hz;            // 0: a constant input
    double expectedRatio; // to Flat at the same frequency
};

class VoiceBHighPass : public ::testing::TestWithParam<PositionCase>
{
};

// Each position against Flat, with the filter wide open (Cutoff 1).
TEST_P (VoiceBHighPass, PositionAgainstFlat)
{
    const auto& c = GetParam();
    const int rate = 48000;
    auto measure = [&] (float position)
    {
        auto runner = quietVoice (rate, {{"/Vantorel/VCF/Cutoff", 1}, {"/Vantorel/HPF/Position", position}});
        return c.hz == 0 ? (double)settledDc (runner, 1e-3f, rate) : gainAt (runner, c.hz, rate);
    };
    const auto flat = measure (1);
    const auto ratio = measure (c.position) / flat;
    EXPECT_NEAR (ratio, c.expectedRatio, 0.02 * std::max (c.expectedRatio, 0.1)) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Positions, VoiceBHighPass,
    ::testing::Values (PositionCase{"Boost at DC", 0, 0, 2.041738},
                       PositionCase{"Boost at its 262 Hz corner", 0, 262, 1.6075904},
                       PositionCase{"Boost high up", 0, 5000, 1.00403}, PositionCase{"Step2 removes DC", 2, 0, 0},
                       PositionCase{"Step2 at 199 Hz", 2, 199, M_SQRT1_2}, PositionCase{"Step3 removes DC", 3, 0, 0},
                       PositionCase{"Step3 at 784 Hz", 3, 784, M_SQRT1_2},
                       PositionCase{"Step3 high up", 3, 8000, 0.99607}, PositionCase{"1.4 acts as Flat", 1.4f, 1000, 1},
                       PositionCase{"0.5 selects nothing", 0.5f, 1000, 0}),
    caseName<PositionCase>);

//==============================================================================
// Constant inputs through Flat and the low-pass: the saturator's slope 1.1,
// the drive gain 1 to 5, the compression of loud signals, the DC gain of both
// slopes and the level compensation at full resonance.
TEST (VoiceB, DcTransfer)
{
    struct Case
    {
        const char* name;
        float drive, input, resonance;
        int slope;
        double expected;
    };
    const Case cases[] = {
        {"small signal, 24 dB", 0, 1e-4f, 0, 0, 2.2e-4},
        {"small signal, 12 dB", 0, 1e-4f, 0, 1, pathGain12 * 1e-4},
        {"drive 1 triples", 1, 1e-4f, 0, 0, 3 * 2.2e-4},
        {"drive 2 gives five times", 2, 1e-4f, 0, 0, 5 * 2.2e-4},
        {"full resonance lowers the level by 15.9 dB", 0, 1e-4f, 1, 0, dB (-15.9) * 2.2e-4},
        {"full resonance, 12 dB", 0, 1e-4f, 1, 1, dB (-15.9) * pathGain12 * 1e-4},
        // Reference levels of the saturating stages, computed once and kept.
        {"loud input is compressed, not clipped", 0, 1, 0, 0, 0.58481009},
        {"louder input still rises", 2, 1, 0, 0, 1.1426545},
    };
    for (const auto& c : cases)
    {
        auto runner = quietVoice (48000, {{"/Vantorel/VCF/Drive", c.drive},
                                          {"/Vantorel/VCF/Resonance", c.resonance},
                                          {"/Vantorel/VCF/Slope", (float)c.slope}});
        EXPECT_NEAR (settledDc (runner, c.input, 48000) / c.expected, 1.0, 2e-3) << c.name;
    }
}

//==============================================================================
// Position, VCA Mode and Slope switch through the control smoother: the level
// moves to its new value with a time constant of 1000 frames at 44.1 kHz.
TEST (VoiceB, SwitchedControlsCrossfadeOverTheSmootherTime)
{
    struct Case
    {
        const char* path;
        float from, to;
        double fromLevel, toLevel; // relative to Flat, Gate mode, 24 dB
    };
    const Case cases[] = {
        {"/Vantorel/HPF/Position", 0, 1, 2.041738, 1},
        {"/Vantorel/VCA/Mode", 1, 0, 1, 0.4676089},
        {"/Vantorel/VCF/Slope", 0, 1, 1, pathGain12 / pathGain},
    };
    const int rate = 44100;
    for (const auto& c : cases)
    {
        auto runner = quietVoice (rate, {{"/Vantorel/VCF/Cutoff", 1}, {c.path, c.from}});
        const Signals input = voiceInputs (Signal ((size_t)rate, 1e-3f), 0.5f);
        const auto before = runner.render (rate, input).front().back() / pathGain / 1e-3;
        runner.set (c.path, c.to);
        const auto after = runner.render (1000, input).front().back() / pathGain / 1e-3;

        EXPECT_NEAR (before, c.fromLevel, 2e-3) << c.path;
        EXPECT_NEAR ((after - c.toLevel) / (c.fromLevel - c.toLevel), std::exp (-1.0), 0.01) << c.path;
    }
}

//==============================================================================
// Env mode: the amplitude is Envelope 1 (input 2) through the VCA curve, which
// is silent up to 0.045 and slightly above 1 at full level.
TEST (VoiceB, AmplifierCurveFollowsEnvelope1)
{
    struct Case
    {
        float env1;
        double amp;
    };
    const Case cases[] = {{0.03f, 0}, {0.045f, 0}, {0.1f, 0.0519431}, {0.5f, 0.4676089}, {1, 1.0110077}};
    for (const auto& c : cases)
    {
        auto runner = quietVoice (48000, {{"/Vantorel/VCA/Mode", 0}});
        const auto out = settledDc (runner, 1e-3f, 48000, c.env1);
        EXPECT_NEAR (out / 2.2e-3, c.amp, 1e-3) << "Envelope 1 at " << c.env1;
    }

    // The audio input does not steer the amplitude: no Envelope 1, no sound.
    auto runner = quietVoice (48000, {{"/Vantorel/VCA/Mode", 0}});
    EXPECT_EQ (settledDc (runner, 0.5f, 48000, 0), 0.0f);
}

// Gate mode: the follower reaches 1 - 1/e after the rise time and 1/e after
// the fall time, per envelope type.
TEST (VoiceB, GateFollowerTimes)
{
    struct Case
    {
        const char* type;
        float typeValue;
        double rise, fall;
    };
    const Case cases[] = {{"Mk1 analog", 0, 0.00114, 0.00191}, {"Mk2 firmware", 1, 0.00064, 0.00064}};
    const int rate = 192000;
    const float level = 2.2e-3f; // settled output for the constant input below

    auto crossing = [] (const Signal& x, float threshold, bool rising)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (rising ? x[i] >= threshold : x[i] <= threshold)
                return (double)i;
        return -1.0;
    };

    for (const auto& c : cases)
    {
        auto runner = quietVoice (rate, {{"/Vantorel/gate", 0}, {"/Vantorel/Env1/Type", c.typeValue}});
        const Signals input = voiceInputs (Signal ((size_t)rate, 1e-3f));
        runner.render (rate, input);
        runner.set ("/Vantorel/gate", 1);
        const auto opening = runner.render (rate / 10, input).front();
        runner.set ("/Vantorel/gate", 0);
        const auto closing = runner.render (rate / 10, input).front();

        EXPECT_NEAR (crossing (opening, level * (1 - std::exp (-1.0f)), true), c.rise * rate, 1.5) << c.type;
        EXPECT_NEAR (crossing (closing, level * std::exp (-1.0f), false), c.fall * rate, 1.5) << c.type;
        EXPECT_NEAR (opening.back(), level, level * 1e-3) << c.type;
        EXPECT_NEAR (closing.back(), 0, level * 1e-3) << c.type;
    }
}

TEST (VoiceB, VelocityDepthScalesTheLevel)
{
    struct Case
    {
        float depth, velocity;
        double factor;
    };
    const Case cases[] = {{0, 0.5f, 1}, {0, 0, 1}, {1, 0.5f, 0.5}, {1, 1, 1}, {0.5f, 0, 0.5}, {1, 0, 0}};
    for (const auto& c : cases)
    {
        auto runner = quietVoice (48000, {{"/Vantorel/VCA/Vel_Depth", c.depth}, {"/Vantorel/gain", c.velocity}});
        EXPECT_NEAR (settledDc (runner, 1e-3f, 48000) / 2.2e-3, c.factor, 1e-3)
            << "depth " << c.depth << ", velocity " << c.velocity;
    }
}

//==============================================================================
// The first note after a clear draws the generator's first two steps; a held
// gate draws nothing new; each new gate edge draws from the frame it lands on.
TEST (VoiceB, PerNoteRandomValuesAndOneTriggerPerGateEdge)
{
    const auto& first = firstNote;
    const int rate = 48000;
    const auto levelOf = [] (float levelRandom) { return 2.2e-3 * (1.0 + 0.14 * levelRandom); };

    // Age 1: the first note's level and cutoff carry its draws.
    {
        auto runner = quietVoice (rate, {{"/Vantorel/Master/Age", 1}, {"/Vantorel/VCF/Slope", 1}});
        const auto shiftedCorner = cutoffHz (0.5, modulationOctaves * 0.04 * first.cutoff);
        const auto gain = gainAt (runner, shiftedCorner, rate);
        EXPECT_NEAR (gain / (pathGain12 * 0.5 * (1.0 + 0.14 * first.level)), 1.0, 0.015);
    }

    // The float smoothers settle within 1e-4 of their targets.
    const double tolerance = 2.2e-3 * 2e-4;
    auto runner = quietVoice (rate, {{"/Vantorel/Master/Age", 1}});
    const Signals input = voiceInputs (Signal ((size_t)rate, 1e-3f));
    long frame = 0;
    auto renderNote = [&] (float gate, int frames)
    {
        runner.set ("/Vantorel/gate", gate);
        const auto out = runner.render (frames, input, 100).front();
        frame += frames;
        return out.back();
    };

    EXPECT_NEAR (renderNote (1, rate), levelOf (first.level), tolerance);
    EXPECT_NEAR (renderNote (1, rate / 2), levelOf (first.level), tolerance) << "a held gate draws nothing";

    renderNote (0, 1234);
    ASSERT_EQ (frame, secondNote.frame);
    EXPECT_NEAR (renderNote (1, rate / 2), levelOf (secondNote.level), tolerance)
        << "new note at frame " << frame - rate / 2;
    ASSERT_GT (std::abs (secondNote.level - first.level), 0.01f);

    renderNote (0, 777);
    ASSERT_EQ (frame, thirdNote.frame);
    EXPECT_NEAR (renderNote (1, rate / 2), levelOf (thirdNote.level), tolerance);

    // Age 0 ignores the draws.
    auto ageless = quietVoice (rate, {});
    EXPECT_NEAR (settledDc (ageless, 1e-3f, rate), 2.2e-3, tolerance);
}

//==============================================================================
// The thump: a negative kick just short of 0.0596 when the amplitude rises, a
// positive one when it falls, each dying away with a 0.215 s time constant.
TEST (VoiceB, ThumpKicksAtGateEdges)
{
    const int rate = 48000;
    struct Case
    {
        float thump, velDepth, velocity;
        double scale;
    };
    const Case cases[] = {{1, 0, 1, 1}, {0.5f, 0, 1, 0.5}, {1, 1, 0.5f, 0.5}, {0, 0, 1, 0}};
    for (const auto& c : cases)
    {
        auto runner = quietVoice (rate, {{"/Vantorel/gate", 0},
                                         {"/Vantorel/Settings/VCA_Thump", c.thump},
                                         {"/Vantorel/VCA/Vel_Depth", c.velDepth},
                                         {"/Vantorel/gain", c.velocity}});
        const Signals silence = voiceInputs (Signal ((size_t)rate, 0.0f));
        runner.render (rate, silence);
        for (float gate : {1.0f, 0.0f})
        {
            runner.set ("/Vantorel/gate", gate);
            const auto out = runner.render (rate, silence).front();
            const auto peakAt =
                (size_t)(std::max_element (out.begin(), out.end(),
                                           [] (float a, float b) { return std::abs (a) < std::abs (b); }) -
                         out.begin());
            const double peak = out[peakAt];
            const double sign = gate > 0.5f ? -1.0 : 1.0;
            const auto label = "thump " + std::to_string (c.thump) + ", gate " + std::to_string (gate);
            if (c.scale == 0)
            {
                EXPECT_EQ (peakOf (out), 0.0f) << label;
                continue;
            }
            EXPECT_GT (peak * sign, 0.0) << label;
            EXPECT_LT (std::abs (peak), 0.0596 * c.scale) << label;
            EXPECT_GT (std::abs (peak), 0.055 * c.scale) << label;
            EXPECT_LT (peakAt, (size_t)(0.02 * rate)) << label;
            const auto later = out[peakAt + (size_t)(0.215 * rate)];
            EXPECT_NEAR (later / peak, std::exp (-1.0), 0.03) << label;
        }
    }
}

//==============================================================================
// Every control over its range, with full-scale modulation, at the rate
// extremes and at a rate where the 784 Hz section's corner lies above
// Nyquist: nothing but finite samples.
TEST (VoiceB, EveryControlStaysFiniteAtEveryRate)
{
    const int frames = 4096;
    auto absNoise = [] (int n, unsigned seed)
    {
        auto x = testNoise (n, seed, 1.0f);
        for (auto& v : x)
            v = std::abs (v);
        return x;
    };
    const Signals inputs{testNoise (frames, 3, 1.0f), absNoise (frames, 5), absNoise (frames, 7),
                         testNoise (frames, 11, 1.0f), testNoise (frames, 13, 1.0f)};

    const std::vector<int> rates{1, 44100, 192000};
    sweepEveryControl<VantoVoiceBDSP> (rates,
                                       [&] (ModuleRunner& runner, const std::string& path, float value, int rate)
                                       {
                                           if (path != "/Vantorel/gate")
                                               runner.set ("/Vantorel/gate", 1);
                                           const auto out = runner.render (frames, inputs, 100).front();
                                           ASSERT_TRUE (allFinite (out))
                                               << path << " at " << value << ", rate " << rate;
                                       });

    for (int rate : rates)
    {
        for (float t : {0.0f, 1.0f})
        {
            auto runner = ModuleRunner::make<VantoVoiceBDSP> (rate);
            for (const auto& [path, info] : runner.controls().zones)
                *info.zone = info.min + t * (info.max - info.min);
            runner.set ("/Vantorel/gate", 1);
            ASSERT_TRUE (allFinite (runner.render (frames, inputs).front())) << "all at " << t << ", rate " << rate;
        }
    }
}
