// Gain ramps, the idle rule and the per-voice ensemble run-out.

#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Access = ProcessorTestAccess;

// Mixes a source of ones for voice v into a cleared voice sum, in pieces of
// the given sizes, and returns the left and right gains seen per sample.
std::pair<std::vector<float>, std::vector<float>> mixOnes (StubbedProcessor& fixture, VantoVoice& v,
                                                           std::vector<int> pieces)
{
    // All the splits tried add up to the same total. For example, {1, 238, 1, 60} covers 300
    // samples, as {300} does.
    int total = 0;
    for (auto p : pieces)
        total += p;

    // The sum is cleared and the source is all ones, so each output sample is exactly the gain
    // applied to this voice at that sample.
    auto& sum = Access::voiceSum (fixture.processor);
    sum.setSize (2, total);
    sum.clear();
    const std::vector<float> ones ((size_t)total, 1.0f);

    int start = 0;
    for (auto p : pieces)
    {
        // Each piece uses the same start offset into the source and the sum. Successive calls must
        // therefore continue the ramp across piece boundaries.
        Access::mixVoiceIntoSum (fixture.processor, v, ones.data() + start, start, p);
        start += p;
    }

    return {std::vector<float> (sum.getReadPointer (0), sum.getReadPointer (0) + total),
            std::vector<float> (sum.getReadPointer (1), sum.getReadPointer (1) + total)};
}
} // namespace

// For each length the ramp length is clamped to at least 1, so −3 and 0 both give a one-entry
// table. The table then has that many entries, ends exactly at 1, and rises strictly. Entry i is
// 0.5 − 0.5·cos((i+1)π/N); for N = 2 that gives table[0] = 0.5 and table[1] = 1.
TEST (GainRamp, TableRisesAsARaisedCosineAndEndsAtExactlyOne)
{
    StubbedProcessor fixture;
    auto& p = fixture.processor;

    for (int length : {-3, 0, 1, 2, 221, 240, 480})
    {
        SCOPED_TRACE (length);
        p.setGainRampLength (length);
        const auto& table = p.getGainRampTable();
        const int expected = std::max (1, length);

        ASSERT_EQ (p.getGainRampLength(), expected);
        ASSERT_EQ ((int)table.size(), expected);
        EXPECT_EQ (table.back(), 1.0f);

        // The last entry is checked only against exactly 1.0f above. For length 1 this loop does
        // not run.
        for (int i = 0; i + 1 < expected; ++i)
        {
            EXPECT_NEAR (table[(size_t)i], 0.5 - 0.5 * std::cos ((i + 1) * M_PI / expected), 1e-7);
            EXPECT_LT (table[(size_t)i], table[(size_t)i + 1]);
        }
    }
}

TEST (GainRamp, ArrivesExactlyAtItsLastSampleWhateverTheSubBlocks)
{
    StubbedProcessor fixture; // 48 kHz: 240-sample ramps
    ASSERT_EQ (fixture.processor.getGainRampLength(), 240);

    std::vector<float> reference;
    // The splits include single-sample pieces and a boundary right before the ramp's last sample
    // ({239, 61}), where an off-by-one would show.
    for (auto pieces : std::vector<std::vector<int>>{{300}, {1, 238, 1, 60}, {64, 64, 64, 64, 44}, {239, 61}})
    {
        auto& v = fixture.voice (0);
        // The voice starts settled at gain 1 with no ramp running, so setVoiceGains begins a full
        // 240-sample ramp from 1 to 0.5 and 0.25.
        v.idle = false;
        v.gainL = v.gainR = v.rampTargetL = v.rampTargetR = 1.0f;
        v.rampLength = v.rampStep = 0;
        fixture.processor.setVoiceGains (v, 0.5f, 0.25f);

        const auto [left, right] = mixOnes (fixture, v, pieces);

        // Sample 238 is the next-to-last ramp step and is still just above 0.5. From sample 239
        // the gain equals the target exactly, so the ramp lands on its last table entry instead of
        // only approaching it.
        EXPECT_LT (left[238], 0.5f + 1e-3f);
        EXPECT_GT (left[238], 0.5f);
        for (size_t i = 239; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], 0.5f) << i;
            ASSERT_EQ (right[i], 0.25f) << i;
        }
        EXPECT_EQ (v.rampLength, 0);
        // The first sample already takes one table step: 1 + (0.5 − 1)·table[0].
        EXPECT_NEAR (left[0], 1.0f - 0.5f * fixture.processor.getGainRampTable()[0], 1e-7f);

        // The first split's output becomes the reference, so every other split must match it bit
        // for bit.
        if (reference.empty())
            reference = left;
        EXPECT_EQ (left, reference);
    }
}

// Lengths 0 and 1 both give a one-entry table equal to 1, so the very first sample already carries
// the new gains.
TEST (GainRamp, ShortRampsTakeEffectAtTheNextSample)
{
    StubbedProcessor fixture;
    for (int length : {0, 1})
    {
        fixture.processor.setGainRampLength (length);
        auto& v = fixture.voice (0);
        v.idle = false;
        fixture.processor.setVoiceGains (v, 0.3f, 0.6f);
        const auto [left, right] = mixOnes (fixture, v, {4});
        EXPECT_EQ (left, std::vector<float> (4, 0.3f));
        EXPECT_EQ (right, std::vector<float> (4, 0.6f));
    }
}

TEST (GainRamp, RetargetingStartsFromTheGainReachedAndTheSameTargetKeepsTheRamp)
{
    struct Case
    {
        const char* name;
        bool idle;
        float secondL, secondR; // targets set after 100 samples of a ramp 1 -> 0
        bool restarts;
    };
    const Case cases[] = {
        {"new target mid-ramp", false, 1.0f, 0.5f, true},
        {"same target mid-ramp", false, 0.0f, 0.0f, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubbedProcessor fixture;
        auto& v = fixture.voice (0);
        v.idle = c.idle;
        // The new fixture's voice holds gain 1, so targeting 0 starts a 1 → 0 ramp. After 100 of
        // its 240 samples the left gain lies strictly between the ends.
        fixture.processor.setVoiceGains (v, 0.0f, 0.0f);
        mixOnes (fixture, v, {100});
        const float reachedL = v.gainL;
        ASSERT_GT (reachedL, 0.0f);
        ASSERT_LT (reachedL, 1.0f);

        fixture.processor.setVoiceGains (v, c.secondL, c.secondR);
        const auto [left, right] = mixOnes (fixture, v, {240});

        if (c.restarts)
        {
            // A different target restarts from the gain reached. The first sample moves by
            // table[0] of the remaining distance, and sample 239 is exactly the new target.
            EXPECT_EQ (v.rampStartL, reachedL);
            EXPECT_NEAR (left[0], reachedL + (1.0f - reachedL) * fixture.processor.getGainRampTable()[0], 1e-6f);
            EXPECT_EQ (left[239], 1.0f);
            EXPECT_EQ (right[239], 0.5f);
        }
        else
        {
            // The first ramp ends 140 samples later, as it would have anyway.
            EXPECT_EQ (left[139], 0.0f);
            // 100 + 140 = 240, so with an unchanged target the original ramp ends at index 139. A
            // nonzero value at 138 shows it did not end early either.
            EXPECT_GT (left[138], 0.0f);
        }
    }
}

// An idle voice gets its gains set directly with no ramp (rampLength 0), so all eight samples
// already use 0.3 and 0.7.
TEST (GainRamp, AVoiceWokenFromIdleStartsAtItsNewGains)
{
    StubbedProcessor fixture;
    auto& v = fixture.voice (0);
    v.idle = true;
    fixture.processor.setVoiceGains (v, 0.3f, 0.7f);

    EXPECT_EQ (v.rampLength, 0);
    const auto [left, right] = mixOnes (fixture, v, {8});
    EXPECT_EQ (left, std::vector<float> (8, 0.3f));
    EXPECT_EQ (right, std::vector<float> (8, 0.7f));
}

//==============================================================================
namespace
{
// A voice whose filter stage outputs a level the test sets per block.
struct LevelVoice
{
    // Idling every voice but voice 0 makes voice 0 the only one rendered. Its filter-stage stub b
    // then sets the level each block.
    explicit LevelVoice (StubbedProcessor& fixture)
    {
        // The first block applies the play mode and releases every voice.
        fixture.process (64);
        for (int i = 1; i < VantorelAudioProcessor::numVoices; ++i)
            fixture.voice (i).idle = true;
        stubs = fixture.stubVoice (0);
        stubs.b->levels = {0.0f};
        auto& v = fixture.voice (0);
        v.idle = false;
        // Clearing silentBlocks starts the silence count from zero regardless of the first block.
        v.silentBlocks = 0;
    }

    StubbedProcessor::VoiceStubs stubs{};
};
} // namespace

TEST (VoiceIdle, ASilentReleasedVoiceIdlesAfterThreeBlocksAndAGatedOneNever)
{
    struct Case
    {
        const char* name;
        bool gated;
        std::vector<float> levels; // the voice's output level in each block
        int idleAfter;             // block after which it is idle, -1 for never
    };
    // Reading the cases, two loud blocks followed by three silent ones idle the voice after block
    // 5. 9e-6 counts as silent, so that case idles after 3. The loud block 3 restarts the count,
    // giving blocks 4 to 6 and idle after 6.
    const Case cases[] = {
        {"released and silent", false, {0, 0, 0, 0, 0}, 3},
        {"released, quiet only at the end", false, {2e-5f, 2e-5f, 0, 0, 0, 0}, 5},
        {"released, just below the threshold", false, {9e-6f, 9e-6f, 9e-6f, 0}, 3},
        {"released, a loud block restarts the count", false, {0, 0, 1, 0, 0, 0, 0}, 6},
        {"gated and silent", true, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubbedProcessor fixture;
        LevelVoice voice (fixture);
        auto& v = fixture.voice (0);
        *v.gateZones.front() = c.gated ? 1.0f : 0.0f;

        for (size_t block = 0; block < c.levels.size(); ++block)
        {
            voice.stubs.b->levels = {c.levels[block]};
            // The filter's call count is taken before the block, so the difference shows whether
            // this block rendered the voice.
            const auto computed = voice.stubs.b->calls.size();
            fixture.process (128);

            // The voice is expected idle once the block number reaches idleAfter, and from then
            // on.
            const bool shouldBeIdle = c.idleAfter >= 0 && (int)block + 1 >= c.idleAfter;
            EXPECT_EQ (v.idle, shouldBeIdle) << "after block " << block + 1;
            // An idle voice is not rendered at all.
            const bool wasIdleBefore = c.idleAfter >= 0 && (int)block >= c.idleAfter;
            EXPECT_EQ (voice.stubs.b->calls.size() - computed, wasIdleBefore ? 0u : 1u) << "block " << block + 1;
        }
    }
}

TEST (VoiceEnsemble, RunsWhileEngagedOrAudibleThenThreeBlocksMoreThenBypasses)
{
    struct Block
    {
        int position;     // Ensemble/Position: 0 Off, 1 Pre, 2 Post
        float wet;        // the ensemble's output minus its input
        float engagement; // its engagement output
        bool runs;
    };
    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
    };
    // The expected runs show engagement or difference counting one block later. Engagement in
    // block 1 keeps block 2 running, then blocks 3 to 5 follow. A difference in blocks 1–2 keeps
    // the ensemble running through block 6.
    const Case cases[] = {
        {"placed before the filter, then off",
         {{1, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, false}, {0, 0, 0, false}}},
        {"engagement tail keeps it running",
         {{1, 0, 0.5f, true}, {0, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, true}, {0, 0, 0, false}}},
        {"an audible difference keeps it running",
         {{1, 0.1f, 0, true},
          {0, 0.1f, 0, true},
          {0, 0, 0, true},
          {0, 0, 0, true},
          {0, 0, 0, true},
          {0, 0, 0, true},
          {0, 0, 0, false}}},
        {"off from the start never runs", {{0, 0, 0, false}, {2, 0, 0, false}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubbedProcessor fixture;
        fixture.process (64);
        for (int i = 1; i < VantorelAudioProcessor::numVoices; ++i)
            fixture.voice (i).idle = true;

        float wet = 0.0f;
        // The function given here writes out[0] as its input plus wet and out[1] as its levels[1].
        // Each block can therefore set the ensemble's difference and its engagement output.
        auto stubs = fixture.stubVoice (0, {},
                                        [&wet] (StubModule& self, int count, float** in, float** out)
                                        {
                                            for (int i = 0; i < count; ++i)
                                            {
                                                out[0][i] = in[0][i] + wet;
                                                out[1][i] = self.levels[1];
                                            }
                                        });
        stubs.a->levels = {0.25f, 0.25f, 0.0f, 0.0f};
        stubs.e->levels = {0.0f, 0.0f};
        auto& v = fixture.voice (0);
        v.idle = false;
        *v.gateZones.front() = 1.0f;

        int blockNumber = 0;
        for (const auto& block : c.blocks)
        {
            ++blockNumber;
            fixture.setParameter ("/Vantorel/Ensemble/Position", (float)block.position);
            wet = block.wet;
            stubs.e->levels[1] = block.engagement;
            const auto ensembleCalls = stubs.e->calls.size();

            // An event mid-block splits it; the decision still holds for the whole block.
            fixture.process (256, events ({{juce::MidiMessage::controllerEvent (1, 1, 0), 100}}));

            const auto ran = stubs.e->calls.size() - ensembleCalls;
            EXPECT_EQ (ran, block.runs ? 2u : 0u) << "block " << blockNumber;

            // The input pointers are compared by address, for the filter's last call, which starts
            // at offset 100. When the ensemble runs, the filter reads the ensemble's pre output;
            // otherwise it reads voice A's output directly.
            const auto* filterInput = stubs.b->calls.back().inputs[0];
            const auto* expected = block.runs
                                       ? ProcessorTestAccess::ensPreOut (fixture.processor, 0).getReadPointer (0, 100)
                                       : ProcessorTestAccess::voiceAOut (fixture.processor, 0).getReadPointer (0, 100);
            EXPECT_EQ (filterInput, expected) << "block " << blockNumber;
        }
    }
}

TEST (GainRamp, StealsAndReassignmentsMoveTheSumNoFasterThanTheRamp)
{
    struct Case
    {
        int mode;
        std::vector<std::pair<int, juce::MidiMessage>> events; // block-relative positions in 128-sample blocks
    };
    auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8)100); };
    auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };
    // Positions are in samples from the start. Eight note-ons come 10 samples apart. Every other
    // note is released from 300. Six new notes arrive from 700, ending at 1150, within the 16 ×
    // 128 samples rendered.
    std::vector<std::pair<int, juce::MidiMessage>> eightThenSteals;
    for (int i = 0; i < 8; ++i)
        eightThenSteals.push_back ({10 * i, on (60 + i)});
    for (int i = 0; i < 4; ++i)
        eightThenSteals.push_back ({300 + 70 * i, off (60 + 2 * i)});
    for (int i = 0; i < 6; ++i)
        eightThenSteals.push_back ({700 + 90 * i, on (72 + i)});

    const Case cases[] = {
        {VantorelAudioProcessor::poly1, eightThenSteals},
        {VantorelAudioProcessor::poly2, eightThenSteals},
        {VantorelAudioProcessor::unison, eightThenSteals},
        {VantorelAudioProcessor::unison,
         {{0, on (60)}, {5, on (64)}, {200, on (67)}, {333, off (64)}, {600, off (60)}, {900, off (67)}}},
        {VantorelAudioProcessor::solo, eightThenSteals},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        StubbedProcessor fixture;
        fixture.setParameter ("/Vantorel/Play/Mode", (float)c.mode);
        // Every voice sounds a steady 0.5 whatever its gate, so only gains move the sum.
        for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
            fixture.stubVoice (i).b->levels = {0.5f};
        // A pass-through master makes the output equal the voice sum, so any jump comes from voice
        // gains.
        fixture.stubModule ("master", 2, 2, passThrough());

        const int block = 128, blocks = 16;
        std::vector<float> left, right;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            // The position splits into block and offset. For example, 300 falls in block 2 at
            // offset 44.
            for (const auto& [position, message] : c.events)
                if (position / block == b)
                    midi.addEvent (message, position % block);
            const auto& out = fixture.process (block, midi);
            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
            right.insert (right.end(), out.getReadPointer (1), out.getReadPointer (1) + block);
        }

        const auto& table = fixture.processor.getGainRampTable();
        // Starting from table[0] also covers the first step, which rises from zero.
        float steepest = table[0];
        for (size_t i = 1; i < table.size(); ++i)
            steepest = std::max (steepest, table[i] - table[i - 1]);
        // Eight voices of 0.5, each gain moving by at most 1 along the ramp.
        const float allowed = 8 * 0.5f * steepest + 1e-6f;

        float largest = 0.0f;
        // The largest sample-to-sample change over both channels bounds the size of any click that
        // steals or reassignments cause.
        for (size_t i = 1; i < left.size(); ++i)
            largest = std::max ({largest, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1])});
        EXPECT_LE (largest, allowed);
    }
}
