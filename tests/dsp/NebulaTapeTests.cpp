// The Nebula tape echo as a listener hears it: when each head's echo
// arrives, how loud each head plays in every mode, how the repeats decay,
// the shelves, the wow, the engagement output, and sane output at every rate.
// Both variants run the same checks; the high-rate one from 88.2 kHz up.

#include "Measure.h"
#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace vanto::test;

namespace
{
const std::string nebula = "/Vantorel/Nebula/";
const std::string bpmPath = "/Vantorel/Master/BPM";

using Settings = std::vector<std::pair<std::string, float>>;

// The variant the processor runs at a rate.
bool highRateVariantFor (int rate)
{
    return rate >= 88200;
}

// A tape echo with a steady transport (no wow or flutter), one pass through
// the loop (intensity 0), unity echo volume and the group on; `settings`
// (paths below /Vantorel/Nebula/, or the BPM path) override that.
ModuleRunner makeTape (int rate, const Settings& settings = {}, bool highRate = false)
{
    auto runner = highRate || highRateVariantFor (rate) ? ModuleRunner::make<VantoNebulaTape96DSP> (rate)
                                                        : ModuleRunner::make<VantoNebulaTapeDSP> (rate);
    const Settings quiet{
        {"On", 1.0f}, {"Wow_Depth", 0.0f}, {"Flutter_Depth", 0.0f}, {"Intensity", 0.0f}, {"Echo_Vol", 1.0f}};
    for (const auto* list : {&quiet, &settings})
        for (const auto& [name, value] : *list)
            runner.set (name.front() == '/' ? name : nebula + name, value);
    return runner;
}

int samplesOf (double seconds, int rate)
{
    return (int)std::lround (seconds * rate);
}

// The time in ms of the largest sample in [fromMs, toMs), refined by a
// parabola through its neighbours.
double peakTimeMs (const std::vector<float>& x, int rate, double fromMs, double toMs)
{
    const auto from = (size_t)std::max (1.0, fromMs * rate / 1000.0);
    const auto to = std::min (x.size() - 1, (size_t)(toMs * rate / 1000.0));
    size_t at = from;
    for (size_t i = from; i < to; ++i)
        if (x[i] > x[at])
            at = i;
    const double a = x[at - 1], b = x[at], c = x[at + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return ((double)at + offset) * 1000.0 / rate;
}

// Renders the settle time in silence, then a click into the left input, and
// returns the left output from the click on.
std::vector<float> clickEcho (ModuleRunner& tape, int rate, double settleSeconds, double lengthSeconds)
{
    tape.render (samplesOf (settleSeconds, rate));
    std::vector<float> click ((size_t)samplesOf (lengthSeconds, rate), 0.0f);
    click[0] = 0.5f;
    return tape.render ((int)click.size(), {click, {}})[0];
}

// Time for the repeat time to glide from 375 ms to within 2 us of a target.
double settleSecondsFor (double targetMs)
{
    return 0.35 * std::log (std::max (1.0, std::abs (targetMs - 375.0)) / 0.002) + 0.05;
}

// The record path's shelves and loss filters delay the echo peak by about
// 0.11 ms (at every rate) beyond the head's delay.
constexpr double filterDelayMs = 0.11;

const std::vector<int> tapeRates{44100, 48000, 88200, 96000, 192000};
} // namespace

struct ArrivalCase
{
    const char* name;
    Settings settings;
    double targetMs; // repeat time the settings ask for
    int head;        // 1..3, played alone
    double expectedMs;
};

TEST (NebulaTape, EachHeadsEchoArrivesAtItsDelayForFreeAndSyncedRepeatTimes)
{
    const double r2 = 1.9742, r3 = 2.9416;
    const std::vector<ArrivalCase> cases{
        {"free 375 ms, head 1", {{"Repeat_Rate", 375.0f}}, 375.0, 1, 374.91},
        {"free 1500 ms, head 1", {{"Repeat_Rate", 1500.0f}}, 1500.0, 1, 1499.91},
        {"free 1500 ms, head 2", {{"Repeat_Rate", 1500.0f}}, 1500.0, 2, 2961.21},
        {"free 1500 ms, head 3", {{"Repeat_Rate", 1500.0f}}, 1500.0, 3, 4412.31},
        {"free 50 ms, head 1", {{"Repeat_Rate", 50.0f}}, 50.0, 1, 49.91},
        {"free 800 ms, head 2", {{"Repeat_Rate", 800.0f}}, 800.0, 2, r2 * 800.0 - 0.09},
        {"sync off ignores the tempo",
         {{bpmPath, 60.0f}, {"Sync_Div", 0.0f}, {"Repeat_Rate", 600.0f}},
         600.0,
         1,
         599.91},
        {"1/4 at 120 BPM", {{"Sync", 1.0f}, {"Sync_Div", 5.0f}, {bpmPath, 120.0f}}, 500.0, 1, 499.91},
        {"1/4 at 120 BPM, index 5.9 truncated",
         {{"Sync", 1.0f}, {"Sync_Div", 5.9f}, {bpmPath, 120.0f}},
         500.0,
         1,
         499.91},
        {"1/1 at 120 BPM clamped to 1500 ms",
         {{"Sync", 1.0f}, {"Sync_Div", 0.0f}, {bpmPath, 120.0f}},
         1500.0,
         1,
         1499.91},
        {"1/32T at 300 BPM clamped to 50 ms", {{"Sync", 1.0f}, {"Sync_Div", 14.0f}, {bpmPath, 300.0f}}, 50.0, 1, 49.91},
        {"1/4T at 90 BPM",
         {{"Sync", 1.0f}, {"Sync_Div", 7.0f}, {bpmPath, 90.0f}},
         60000.0 / 90.0 * 2.0 / 3.0,
         1,
         60000.0 / 90.0 * 2.0 / 3.0 - 0.09},
        {"1/4. at 100 BPM, head 3",
         {{"Sync", 1.0f}, {"Sync_Div", 3.0f}, {bpmPath, 100.0f}},
         900.0,
         3,
         r3 * 900.0 - 0.09},
    };

    for (int rate : tapeRates)
        for (const auto& c : cases)
        {
            auto settings = c.settings;
            settings.push_back ({"Mode", (float)(c.head - 1)}); // "H1", "H2", "H3"
            auto tape = makeTape (rate, settings);
            const auto echo = clickEcho (tape, rate, settleSecondsFor (c.targetMs), c.expectedMs / 1000.0 + 0.05);

            EXPECT_NEAR (peakTimeMs (echo, rate, c.expectedMs - 10.0, c.expectedMs + 10.0),
                         c.expectedMs + filterDelayMs, 0.04)
                << c.name << " at " << rate << " Hz";
        }
}

TEST (NebulaTape, LongRepeatTimeSettlesExactlyAtTheHighestRate)
{
    // Long after the glide, the 1500 ms echo must not drift or stop short.
    const int rate = 192000;
    auto tape = makeTape (rate, {{"Repeat_Rate", 1500.0f}, {"Mode", 0.0f}});
    const auto first = clickEcho (tape, rate, 8.0, 1.6);
    const auto later = clickEcho (tape, rate, 2.0, 1.6);

    EXPECT_NEAR (peakTimeMs (first, rate, 1490.0, 1510.0), 1499.91 + filterDelayMs, 0.02);
    EXPECT_NEAR (peakTimeMs (later, rate, 1490.0, 1510.0), peakTimeMs (first, rate, 1490.0, 1510.0), 0.002);
}

TEST (NebulaTape, RepeatTimeGlidesFrom375MsWithA035SecondTimeConstant)
{
    // A click sent right after init is read when the gliding delay
    // D(t) = T + (375 - T) exp(-t / 0.35 s) has caught up with its age.
    for (int rate : {48000, 192000})
        for (double target : {200.0, 1000.0})
        {
            double arrival = 375.0;
            for (int i = 0; i < 50; ++i)
                arrival = target + (375.0 - target) * std::exp (-arrival / 350.0) - 0.09 + filterDelayMs;

            auto tape = makeTape (rate, {{"Repeat_Rate", (float)target}, {"Mode", 0.0f}});
            const auto echo = clickEcho (tape, rate, 0.0, arrival / 1000.0 + 0.05);
            // A 10 % longer time constant would be 11 ms late at 1000 ms.
            EXPECT_NEAR (peakTimeMs (echo, rate, arrival - 20.0, arrival + 20.0), arrival, 0.5)
                << "target " << target << " ms at " << rate << " Hz";
        }
}

TEST (NebulaTape, EveryModePlaysItsHeadsAtOneOverTheHeadCount)
{
    // The bits of the mode table: which of heads 1, 2, 3 an entry plays.
    struct ModeCase
    {
        float mode;
        bool h1, h2, h3;
    };
    const std::vector<ModeCase> cases{
        {0, 1, 0, 0},    {1, 0, 1, 0},      {2, 0, 0, 1},     {3, 0, 1, 1},     {4, 1, 0, 0},
        {5, 0, 1, 0},    {6, 0, 0, 1},      {7, 1, 1, 0},     {8, 0, 1, 1},     {9, 1, 0, 1},
        {10, 1, 1, 1},   {11, 0, 0, 0},     {3.49f, 0, 1, 1}, {3.5f, 1, 0, 0},  {0.49f, 1, 0, 0},
        {0.5f, 0, 1, 0}, {10.49f, 1, 1, 1}, {10.5f, 0, 0, 0}, {-1.0f, 1, 0, 0},
    };

    for (int rate : tapeRates)
    {
        // Without feedback the tape records the same whatever the mode, so
        // a mode's echo is the mix of the heads played alone.
        auto render = [rate] (float mode)
        {
            auto tape = makeTape (rate, {{"Mode", mode}, {"Repeat_Rate", 300.0f}});
            return clickEcho (tape, rate, 0.0, 0.95);
        };
        const std::vector<std::vector<float>> alone{render (0.0f), render (1.0f), render (2.0f)};
        for (const auto& head : alone)
            ASSERT_GT (peakOf (head), 0.02f) << "each head plays an echo at " << rate << " Hz";

        for (const auto& c : cases)
        {
            const auto echo = render (c.mode);
            const float count = std::max (1.0f, (float)(c.h1 + c.h2 + c.h3));
            float worst = 0.0f;
            for (size_t i = 0; i < echo.size(); ++i)
            {
                const float expected = (c.h1 * alone[0][i] + c.h2 * alone[1][i] + c.h3 * alone[2][i]) / count;
                worst = std::max (worst, std::abs (echo[i] - expected));
            }
            EXPECT_LT (worst, 1.0e-6f) << "mode " << c.mode << " at " << rate << " Hz";
            if (! (c.h1 || c.h2 || c.h3))
                EXPECT_EQ (peakOf (echo), 0.0f) << "mode " << c.mode << " plays no echo at all";
        }
    }
}

TEST (NebulaTape, ModeRKeepsRecordingForALaterHeadMode)
{
    const int rate = 48000;
    auto tape = makeTape (rate, {{"Mode", 11.0f}, {"Intensity", 1.0f}});
    const auto input = testSine (rate / 10, 500.0, rate, 0.3f);
    const auto silent = tape.render (rate, {input, input});
    EXPECT_EQ (peakOf (silent[0]), 0.0f);
    EXPECT_EQ (peakOf (silent[1]), 0.0f);

    // 1 s after the burst, head 3 (1103 ms at 375 ms) still has it ahead.
    tape.set (nebula + "Mode", 2.0f);
    const auto played = tape.render (rate / 5);
    EXPECT_GT (peakOf (played[0]), 0.05f);
}

TEST (NebulaTape, SilentInputPlaysOnlyTheTapeHiss)
{
    struct HissCase
    {
        const char* name;
        Settings settings;
        bool audible;
    };
    const std::vector<HissCase> cases{
        {"all heads", {{"Mode", 10.0f}}, true},
        {"all heads, full regeneration", {{"Mode", 10.0f}, {"Intensity", 1.2f}}, true},
        {"mode R", {{"Mode", 11.0f}, {"Intensity", 1.2f}}, false},
        {"echo volume 0", {{"Mode", 10.0f}, {"Echo_Vol", 0.0f}}, false},
    };

    for (int rate : {48000, 96000})
        for (const auto& c : cases)
        {
            auto tape = makeTape (rate, c.settings);
            const auto out = tape.render (3 * rate);
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto level = rmsOf (out[(size_t)channel], (size_t)(1.2 * rate));
                if (c.audible)
                {
                    // Far below a signal, but there.
                    EXPECT_GT (level, 1.0e-5) << c.name << " at " << rate << " Hz";
                    EXPECT_LT (level, 3.0e-3) << c.name << " at " << rate << " Hz";
                }
                else
                {
                    EXPECT_EQ (level, 0.0) << c.name << " at " << rate << " Hz";
                }
            }
        }
}

TEST (NebulaTape, RepeatsDecayByTheFeedbackCurve)
{
    // F(I) = (2I)^1.2 below 0.5, else 1 + 0.86 (I - 0.5).
    auto feedback = [] (double i) { return i < 0.5 ? std::pow (2.0 * i, 1.2) : 1.0 + 0.86 * (i - 0.5); };

    for (int rate : {48000, 96000})
    {
        // Level of the first and second repeat of a 1 kHz burst.
        auto repeats = [rate] (float intensity)
        {
            auto tape = makeTape (rate, {{"Intensity", intensity}, {"Repeat_Rate", 300.0f}, {"Mode", 0.0f}});
            tape.render (rate / 2);
            auto burst = testSine (rate, 1000.0, rate, 0.1f);
            std::fill (burst.begin() + rate / 20, burst.end(), 0.0f);
            const auto echo = tape.render (rate, {burst, burst})[0];
            const auto window = (size_t)rate / 40;
            return std::make_pair (toneAmplitude (echo, (size_t)(0.31 * rate), window, 1000.0, rate),
                                   toneAmplitude (echo, (size_t)(0.61 * rate), window, 1000.0, rate));
        };

        const auto single = repeats (0.0f);
        EXPECT_LT (single.second, 2.0e-3 * single.first) << "one echo only at intensity 0, " << rate << " Hz";

        // The loop passes a repeat on at F times its own gain.
        const auto unity = repeats (0.5f);
        const double loopGain = unity.second / unity.first;
        for (float intensity : {0.1f, 0.25f, 0.8f, 1.0f, 1.2f})
        {
            const auto level = repeats (intensity);
            EXPECT_NEAR (level.second / level.first / loopGain, feedback (intensity), 0.05 * feedback (intensity))
                << "intensity " << intensity << " at " << rate << " Hz";
        }
    }
}

namespace
{
// Level in dB of a steady tone's echo with the given settings against the
// same without them. Quiet and undriven, so the record path stays linear.
double echoGainDb (const Settings& settings, double hz, int rate)
{
    auto level = [hz, rate] (const Settings& extra)
    {
        Settings all{{"Input_Drive", 0.0f}, {"Mode", 0.0f}, {"Tape_Condition", 0.0f}};
        all.insert (all.end(), extra.begin(), extra.end());
        auto tape = makeTape (rate, all);
        const auto input = testSine (rate, hz, rate, 0.02f);
        const auto echo = tape.render (rate, {input, input})[0];
        return toneAmplitude (echo, (size_t)rate / 2, (size_t)rate / 4, hz, rate);
    };
    return 20.0 * std::log10 (level (settings) / level ({}));
}

// Prewarped frequency of a tone relative to a corner, as the bilinear
// sections see it.
double relativeFrequency (double hz, double corner, int rate)
{
    return std::tan (M_PI * hz / rate) / std::tan (M_PI * corner / rate);
}
} // namespace

TEST (NebulaTape, ShelvesSetTheEchoLevelBelowAndAboveTheirCorners)
{
    // Analog prototype of the third-order shelves at w = f/fc (prewarped):
    // bass |G + (jw)^3| / |1 + (jw)^3|, treble |1 + G (jw)^3| / |1 + (jw)^3|.
    struct ShelfCase
    {
        const char* control;
        float db;
        double hz;
    };
    const std::vector<ShelfCase> cases{
        {"Bass_EQ", 12.0f, 60.0},      {"Bass_EQ", -12.0f, 60.0},     {"Bass_EQ", 6.0f, 120.0},
        {"Bass_EQ", 12.0f, 1000.0},    {"Treble_EQ", 12.0f, 12000.0}, {"Treble_EQ", -12.0f, 6000.0},
        {"Treble_EQ", -6.0f, 15000.0}, {"Treble_EQ", 12.0f, 1000.0},
    };

    for (int rate : {48000, 96000})
        for (const auto& c : cases)
        {
            const bool bass = std::string (c.control) == "Bass_EQ";
            const double w6 = std::pow (relativeFrequency (c.hz, bass ? 120.0 : 6000.0, rate), 6.0);
            const double g = std::pow (10.0, c.db / 20.0);
            const double expected =
                bass ? std::sqrt ((g * g + w6) / (1.0 + w6)) : std::sqrt ((1.0 + g * g * w6) / (1.0 + w6));

            EXPECT_NEAR (echoGainDb ({{c.control, c.db}}, c.hz, rate), 20.0 * std::log10 (expected), 0.3)
                << c.control << " " << c.db << " dB at " << c.hz << " Hz, " << rate << " Hz";
        }
}

TEST (NebulaTape, WornTapeDarkensTheEcho)
{
    // A first-order low-pass from 22 kHz (new tape, at most 0.45 of the rate)
    // down to 5 kHz (worn out).
    struct ConditionCase
    {
        float condition;
        double hz;
    };
    const std::vector<ConditionCase> cases{{1.0f, 8000.0}, {1.0f, 2000.0}, {0.5f, 12000.0}, {0.25f, 15000.0}};

    for (int rate : {48000, 96000})
        for (const auto& c : cases)
        {
            auto lowPassGain = [&] (double corner)
            {
                const double w = relativeFrequency (c.hz, std::min (corner, 0.45 * rate), rate);
                return 1.0 / std::sqrt (1.0 + w * w);
            };
            const double expected = lowPassGain (22000.0 - 17000.0 * c.condition) / lowPassGain (22000.0);

            EXPECT_NEAR (echoGainDb ({{"Tape_Condition", c.condition}}, c.hz, rate), 20.0 * std::log10 (expected), 0.3)
                << "condition " << c.condition << " at " << c.hz << " Hz, " << rate << " Hz";
        }
}

namespace
{
// Half the spread of the echo's pitch, relative to a steady input tone,
// over 40-period windows of the echo after half a second.
double echoPitchSwing (const Settings& settings, int rate)
{
    const double tone = 1000.0;
    auto tape = makeTape (rate, settings);
    const auto input = testSine (samplesOf (4.5, rate), tone, rate, 0.1f);
    const auto echo = tape.render ((int)input.size(), {input, input})[0];

    std::vector<double> crossings; // rising zero crossings, interpolated
    for (size_t i = (size_t)rate / 2 + 1; i < echo.size(); ++i)
        if (echo[i - 1] < 0.0f && echo[i] >= 0.0f)
            crossings.push_back ((double)(i - 1) + echo[i - 1] / (echo[i - 1] - echo[i]));
    double lowest = 1.0e9, highest = 0.0;
    const size_t periods = 40;
    for (size_t k = 0; k + periods < crossings.size(); k += periods)
    {
        const double hz = periods * rate / (crossings[k + periods] - crossings[k]);
        lowest = std::min (lowest, hz);
        highest = std::max (highest, hz);
    }
    return (highest - lowest) / 2.0 / tone;
}
} // namespace

TEST (NebulaTape, WowSwingsTheEchoPitchByTheTapeSpeedSlope)
{
    // The triangle changes the speed factor by 0.006 * depth over a quarter
    // period, so the echo at delay D plays (1 +- 0.024 * rate * depth * D) f.
    struct WowCase
    {
        float depth, hz;
    };
    const std::vector<WowCase> cases{{1.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 0.5f}, {0.0f, 1.0f}};
    const double delaySeconds = 0.37491;

    for (int rate : {48000, 96000})
        for (const auto& c : cases)
        {
            const double swing = 0.024 * c.hz * c.depth * delaySeconds;
            EXPECT_NEAR (echoPitchSwing ({{"Wow_Depth", c.depth}, {"Wow_Rate", c.hz}, {"Mode", 0.0f}}, rate), swing,
                         0.1 * swing + 2.0e-4)
                << "depth " << c.depth << " rate " << c.hz << " Hz at " << rate << " Hz";
        }
}

TEST (NebulaTape, FlutterJittersTheEchoPitchInProportionToItsDepth)
{
    // Band-limited noise moves the speed: a fraction of a percent of pitch
    // at full depth (less at higher rates, where the noise spreads wider).
    for (int rate : {48000, 96000})
    {
        const double full = echoPitchSwing ({{"Flutter_Depth", 1.0f}, {"Mode", 0.0f}}, rate);
        const double half = echoPitchSwing ({{"Flutter_Depth", 0.5f}, {"Mode", 0.0f}}, rate);
        EXPECT_GT (full, 3.0e-3) << rate;
        EXPECT_LT (full, 2.0e-2) << rate;
        EXPECT_NEAR (half / full, 0.5, 0.05) << rate;
    }
}

TEST (NebulaTape, EngagementOutputFollowsOnlyTheOnControl)
{
    for (int rate : {44100, 48000, 96000, 192000})
    {
        auto silent = makeTape (rate, {{"On", 0.0f}});
        auto loud = makeTape (rate, {{"On", 0.0f}, {"Intensity", 1.0f}});
        const auto noise = testNoise (rate, 3, 0.8f);

        // Off from the start: exactly 0.
        EXPECT_EQ (peakOf (silent.render (rate / 10)[2]), 0.0f);
        loud.render (rate / 10, {noise, noise});

        silent.set (nebula + "On", 1.0f);
        loud.set (nebula + "On", 1.0f);
        const auto rising = silent.render (rate / 2)[2];
        EXPECT_EQ (rising, loud.render (rate / 2, {noise, noise})[2]) << "the audio never reaches it";
        EXPECT_NEAR (rising[(size_t)samplesOf (1.0 / 44.1, rate)], 1.0 - std::exp (-1.0), 0.01) << rate;
        EXPECT_GT (rising.back(), 0.999f);

        silent.set (nebula + "On", 0.0f);
        const auto falling = silent.render (rate / 2)[2];
        EXPECT_NEAR (falling[(size_t)samplesOf (1.0 / 44.1, rate)], std::exp (-1.0), 0.01) << rate;
        EXPECT_LT (falling.back(), 1.0e-4f);
    }
}

TEST (NebulaTape, StaysFiniteAndBoundedAtEveryRateWithEverythingAtFull)
{
    // Full regeneration, drive, shelves, wow and flutter on loud noise. The
    // line holds tanh values; the Lagrange read can overshoot them by at most
    // the sum of its weights' magnitudes (1.39), times the echo volume 1.5.
    const Settings full{{"Intensity", 1.2f},     {"Echo_Vol", 1.5f},       {"Input_Drive", 1.0f}, {"Bass_EQ", 12.0f},
                        {"Treble_EQ", 12.0f},    {"Tape_Condition", 0.0f}, {"Wow_Depth", 1.0f},   {"Wow_Rate", 4.0f},
                        {"Flutter_Depth", 1.0f}, {"Repeat_Rate", 50.0f}};

    for (int rate : {8000, 11025, 12000, 22050, 44100, 48000, 88200, 96000, 176400, 192000})
        for (bool highRate : {false, true})
        {
            auto tape = makeTape (rate, full, highRate);
            const auto noise = testNoise (2 * rate, 5, 1.0f);
            const auto out = tape.render (2 * rate, {noise, noise});
            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_TRUE (allFinite (out[(size_t)channel])) << rate << " Hz, high-rate " << highRate;
                EXPECT_LE (peakOf (out[(size_t)channel]), 1.5f * 1.4f) << rate << " Hz, high-rate " << highRate;
                EXPECT_GT (rmsOf (out[(size_t)channel], (size_t)rate), 0.05) << "the echo plays at " << rate;
            }
        }
}

TEST (NebulaTape, QuietEchoCarriesNoHysteresisRoundingNoise)
{
    // Two renders whose inputs differ by one part in 2^20 share the tape hiss
    // exactly, so what differs between their echoes is the input change
    // (-120 dB) plus any noise the hysteresis adds from float rounding.
    // Amplitude and drive: fields that stay within the series range.
    const std::vector<std::pair<float, float>> cases{
        {0.003f, 1.0f}, {0.01f, 0.0f}, {0.01f, 0.3f}, {0.03f, 0.3f}, {0.1f, 0.0f}};
    for (int rate : {48000, 96000})
        for (const auto& [amplitude, drive] : cases)
        {
            auto echoOf = [rate, drive = drive] (float level)
            {
                auto tape = makeTape (rate, {{"Input_Drive", drive}, {"Mode", 0.0f}});
                const auto input = testSine (rate, 1000.0, rate, level);
                return tape.render (rate, {input, {}})[0];
            };
            const auto reference = echoOf (amplitude);
            const auto nudged = echoOf (amplitude * (1.0f + 1.0f / 1048576.0f));

            std::vector<float> difference (reference.size());
            for (size_t i = 0; i < reference.size(); ++i)
                difference[i] = reference[i] - nudged[i];
            const auto from = (size_t)rate / 2;
            EXPECT_LT (20.0 * std::log10 (rmsOf (difference, from) / rmsOf (reference, from)), -90.0)
                << "amplitude " << amplitude << ", drive " << drive << ", " << rate << " Hz";
        }
}

TEST (NebulaTape, BothVariantsAgreeApartFromTheMagnetisation)
{
    // Same controls, same high rate: the echo arrives at the same time and at
    // nearly the same level; only the hysteresis steps differ.
    for (int rate : {96000, 192000})
    {
        auto twoStep = makeTape (rate, {{"Repeat_Rate", 420.0f}, {"Mode", 0.0f}}, false);
        auto oneStep = makeTape (rate, {{"Repeat_Rate", 420.0f}, {"Mode", 0.0f}}, true);
        const auto a = clickEcho (twoStep, rate, 3.0, 0.45);
        const auto b = clickEcho (oneStep, rate, 3.0, 0.45);
        EXPECT_NEAR (peakTimeMs (a, rate, 400.0, 440.0), peakTimeMs (b, rate, 400.0, 440.0), 0.01) << rate;
        EXPECT_NEAR (peakOf (a), peakOf (b), 0.05f * peakOf (a)) << rate;
    }
}
