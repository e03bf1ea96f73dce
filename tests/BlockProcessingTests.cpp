// Block processing: sub-blocks split at MIDI events, empty blocks, the host
// tempo, play-mode and unison changes, and the post chain's skip rules.

#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

namespace
{
using P = VantorelAudioProcessor;
using Access = ProcessorTestAccess;

// Every voice idle, POLY-1, a stub `globals` and stub modules in voice 0.
struct SplitFixture
{
    // One block runs before any stub is installed, so every count and call the tests read comes
    // from the block under test alone.
    SplitFixture()
    {
        fixture.process (64);
        for (int i = 0; i < P::numVoices; ++i)
            fixture.voice (i).idle = true;
        globals = fixture.stubModule ("globals", 0, 2);
        voice0 = fixture.stubVoice (0);
    }

    // Sample count of each globals compute in order. {100, 412} means the block was split once at
    // sample 100.
    std::vector<int> globalCounts() const
    {
        std::vector<int> counts;
        for (const auto& call : globals->calls)
            counts.push_back (call.count);
        return counts;
    }

    // "count:gate" of each voiceA compute of voice 0.
    std::vector<std::string> voiceCalls() const
    {
        std::vector<std::string> calls;
        // Voice 0 computes only while it is not idle. Sub-blocks before its note-on leave no entry
        // here.
        for (const auto& call : voice0.a->calls)
            calls.push_back (std::to_string (call.count) + ":" + std::to_string ((int)call.gate));
        return calls;
    }

    StubbedProcessor fixture;
    StubModule* globals = nullptr;
    StubbedProcessor::VoiceStubs voice0{};
};

using Event = std::pair<juce::MidiMessage, int>;
const auto on60 = juce::MidiMessage::noteOn (1, 60, (juce::uint8)100);
const auto off60 = juce::MidiMessage::noteOff (1, 60);
} // namespace

TEST (BlockProcessing, RenderingSplitsExactlyAtTheEvents)
{
    struct Case
    {
        const char* name;
        std::vector<Event> events;
        std::vector<int> globalCounts;
        std::vector<std::string> voiceCalls;
        bool gatedAfter;
    };
    // Trace "on, then off later": events at 100 and 300 split 512 into 100, 200 and 212. The voice
    // runs 200 samples gated, then 212 released. Events at 512 or beyond do not split, but their
    // gate still takes effect.
    const Case cases[] = {
        {"no event", {}, {512}, {}, false},
        {"note-on at 0", {{on60, 0}}, {512}, {"512:1"}, true},
        {"note-on inside", {{on60, 100}}, {100, 412}, {"412:1"}, true},
        {"on and off at one position", {{on60, 100}, {off60, 100}}, {100, 412}, {"412:0"}, false},
        {"off and on at one position", {{off60, 100}, {on60, 100}}, {100, 412}, {"412:1"}, true},
        {"on, then off later", {{on60, 100}, {off60, 300}}, {100, 200, 212}, {"200:1", "212:0"}, false},
        {"note-on at the last sample", {{on60, 511}}, {511, 1}, {"1:1"}, true},
        {"note-on at the block's end", {{on60, 512}}, {512}, {}, true},
        {"note-on beyond the block", {{on60, 700}}, {512}, {}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SplitFixture split;
        juce::MidiBuffer midi;
        for (const auto& [message, position] : c.events)
            midi.addEvent (message, position);

        split.fixture.process (512, midi);

        EXPECT_EQ (split.globalCounts(), c.globalCounts);
        EXPECT_EQ (split.voiceCalls(), c.voiceCalls);
        // A gate zone at 0.5 or above counts as gated, and the keys-held zone reads exactly 1 or
        // 0.
        EXPECT_EQ (*split.fixture.voice (0).gateZones.front() >= 0.5f, c.gatedAfter);
        EXPECT_EQ (*Access::keysHeldZone (split.fixture.processor), c.gatedAfter ? 1.0f : 0.0f);
    }
}

TEST (BlockProcessing, AnEmptyBlockStillMovesVoicesAndKeys)
{
    SplitFixture split;
    // The master stub is installed only to show that it stays silent in a zero-length block.
    auto* master = split.fixture.stubModule ("master", 2, 2);

    split.fixture.process (0, events ({{on60, 0}}));
    EXPECT_TRUE (*split.fixture.voice (0).gateZones.front() >= 0.5f);
    EXPECT_EQ (split.fixture.processor.getKeysHeld(), 1);

    // A note-off in an empty block must not leave the note stuck.
    split.fixture.process (0, events ({{off60, 0}}));
    EXPECT_FALSE (*split.fixture.voice (0).gateZones.front() >= 0.5f);
    EXPECT_EQ (split.fixture.processor.getKeysHeld(), 0);
    EXPECT_EQ (*Access::keysHeldZone (split.fixture.processor), 0.0f);

    EXPECT_TRUE (split.globals->calls.empty());
    EXPECT_TRUE (split.voice0.a->calls.empty());
    EXPECT_TRUE (master->calls.empty());
}

namespace
{
struct TestPlayHead : juce::AudioPlayHead
{
    // With `hasPosition` false the play head returns an empty Optional. With `bpm` unset it
    // returns a position without a tempo.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    bool hasPosition = true;
    std::optional<double> bpm;
};
} // namespace

TEST (BlockProcessing, AFinitePositiveHostTempoReachesEveryTempoZone)
{
    struct Case
    {
        const char* name;
        bool playHead, position;
        std::optional<double> bpm;
        float expected; // the parameter is set to 100
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Only a finite, positive tempo that fits a float reaches the zones. For example, 0.5 passes
    // through, while 1e300 overflows a float and falls back to the parameter's 100.
    const Case cases[] = {
        {"no play head", false, false, {}, 100.0f}, {"no position", true, false, {}, 100.0f},
        {"no tempo", true, true, {}, 100.0f},       {"host tempo", true, true, 140.0, 140.0f},
        {"slow host tempo", true, true, 0.5, 0.5f}, {"zero", true, true, 0.0, 100.0f},
        {"negative", true, true, -5.0, 100.0f},     {"not a number", true, true, std::nan (""), 100.0f},
        {"infinite", true, true, inf, 100.0f},      {"too large for a float", true, true, 1e300, 100.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubbedProcessor fixture;
        TestPlayHead head;
        head.hasPosition = c.position;
        head.bpm = c.bpm;
        fixture.processor.setPlayHead (c.playHead ? &head : nullptr);
        fixture.setParameter ("/Vantorel/Master/BPM", 100.0f);

        fixture.process (32);

        const auto& zones = Access::bpmZones (fixture.processor);
        // At least two zones are required, so the loop checks more than one consumer.
        ASSERT_GE (zones.size(), 2u);
        for (auto* zone : zones)
            EXPECT_EQ (*zone, c.expected);
        // `getHostBpm` reports 120 whenever the host gave no usable tempo, and the host's value
        // otherwise.
        EXPECT_EQ (fixture.processor.getHostBpm(), c.expected == 100.0f ? 120.0f : c.expected);
    }
}

TEST (BlockProcessing, APlayModeChangeReleasesEveryVoiceBeforeTheBlocksEvents)
{
    StubbedProcessor fixture;
    fixture.setParameter ("/Vantorel/Play/Mode", (float)P::unison);
    // Both notes start at sample 0, so unison holds two notes before the mode changes.
    fixture.process (64, events ({{on60, 0}, {juce::MidiMessage::noteOn (1, 64, (juce::uint8)100), 0}}));
    ASSERT_EQ (fixture.processor.getHeldNotes().size(), 2u);

    fixture.setParameter ("/Vantorel/Play/Mode", (float)P::solo);
    fixture.process (64, events ({{juce::MidiMessage::noteOn (1, 67, (juce::uint8)100), 0}}));

    ASSERT_EQ (fixture.processor.getHeldNotes().size(), 1u);
    // After the switch to solo, only the new note 67 is held and voice 0 plays it. The earlier
    // notes are gone from the held list although their keys stay down.
    EXPECT_EQ (fixture.processor.getHeldNotes().front().note, 67);
    EXPECT_EQ (fixture.voice (0).note, 67);
    for (int i = 1; i < P::numVoices; ++i)
        EXPECT_FALSE (*fixture.voice (i).gateZones.front() >= 0.5f) << "voice " << i;
    // Keys stay down across the change.
    EXPECT_EQ (fixture.processor.getKeysHeld(), 3);
}

TEST (BlockProcessing, UnisonDetuneAndSpreadChangesReachTheHeldVoices)
{
    StubbedProcessor fixture;
    fixture.setParameter ("/Vantorel/Play/Mode", (float)P::unison);
    fixture.process (64, events ({{on60, 0}}));
    // Voice 7 is checked because the detune and spread changes move it furthest.
    auto& top = fixture.voice (7); // unison index 7: the widest position
    ASSERT_EQ (top.unisonIndex, 7);
    const float before = *top.freqZones.front();

    fixture.setParameter ("/Vantorel/Play/Uni_Detune", 40.0f);
    fixture.setParameter ("/Vantorel/Play/Uni_Spread", 1.0f);
    fixture.process (64);

    EXPECT_GT (*top.freqZones.front(), before);
    // Note 60 is 261.6256 Hz, and 40 cents up is a factor of 2^(40/1200), which gives about 267.74
    // Hz.
    EXPECT_NEAR (*top.freqZones.front(), 261.6256f * std::pow (2.0f, 40.0f / 1200.0f), 1e-3f);
    // Full spread puts this voice hard right: pan 1 and a left ramp target of 0.
    EXPECT_EQ (top.pan, 1.0f);
    EXPECT_EQ (top.rampTargetL, 0.0f);
}

//==============================================================================
namespace
{
// The post chain with stub modules: effects add `levels[c]` to their input
// and output `levels[2]` as engagement; the tape and spring output only
// their levels; the mixer passes the dry pair; the master copies its input.
struct PostFixture
{
    explicit PostFixture (double rate = 48000.0)
        : fixture (rate)
    {
        fixture.process (64);
        // Every voice but 0 idles. Voice 0 is gated and active, so each block produces a voice sum
        // for the chain.
        for (int i = 1; i < P::numVoices; ++i)
            fixture.voice (i).idle = true;
        auto stubs = fixture.stubVoice (0);
        stubs.b->levels = {0.3f};
        *fixture.voice (0).gateZones.front() = 1.0f;
        fixture.voice (0).idle = false;

        auto effect = [] (StubModule& self, int count, float** in, float** out)
        {
            for (int i = 0; i < count; ++i)
            {
                out[0][i] = in[0][i] + self.levels[0];
                out[1][i] = in[1][i] + self.levels[1];
                out[2][i] = self.levels[2];
            }
        };
        ensPost = fixture.stubModule ("ensPost", 2, 3, effect);
        chorus = fixture.stubModule ("chorusVib", 2, 3, effect);
        tape = fixture.stubModule ("nebulaTape", 2, 3);
        tape96 = fixture.stubModule ("nebulaTape96", 2, 3);
        spring = fixture.stubModule ("nebulaSpring", 4, 3);
        mix = fixture.stubModule ("nebulaMix", 6, 2, passThrough());
        master = fixture.stubModule ("master", 2, 2, passThrough());
        // Every effect stage starts at zero levels, so it changes nothing until a case sets them.
        for (auto* stub : {ensPost, chorus, tape, tape96, spring})
            stub->levels = {0.0f, 0.0f, 0.0f};
    }

    StubbedProcessor fixture;
    StubModule *ensPost, *chorus, *tape, *tape96, *spring, *mix, *master;
};
} // namespace

// Each block sets the stage's switch, gives the stub its levels, runs 256 samples, and checks
// whether the stub computed. In the below-threshold case, 5e-6 counts as silence. Only the three
// blocks after the last "on" block run, and block 5 is skipped.
TEST (PostChain, EachStageRunsWhileOnOrAudibleThenThreeBlocksThenPassesItsInputExactly)
{
    struct Block
    {
        bool trigger;
        float effect;     // what the stage adds (ensemble, chorus) or its echo level (Nebula)
        float engagement; // its third output
        bool runs;
    };
    struct Case
    {
        const char* name;
        const char* stage;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"chorus switched off",
         "chorus",
         {{true, 0, 0, true},
          {true, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false},
          {false, 0, 0, false}}},
        {"chorus fading out",
         "chorus",
         {{true, 0, 0.5f, true},
          {false, 0, 0.5f, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false}}},
        {"chorus still changing its input",
         "chorus",
         {{true, 0.1f, 0, true},
          {false, 0.1f, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false}}},
        {"chorus changes below the threshold are silence",
         "chorus",
         {{true, 5e-6f, 5e-6f, true},
          {false, 5e-6f, 5e-6f, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false}}},
        {"chorus never on", "chorus", {{false, 0.1f, 0.5f, false}, {false, 0.1f, 0.5f, false}}},
        {"ensemble placed after the voices, then before",
         "ensPost",
         {{true, 0, 0, true}, {false, 0, 0, true}, {false, 0, 0, true}, {false, 0, 0, true}, {false, 0, 0, false}}},
        {"Nebula echo rings on",
         "nebula",
         {{true, 0, 0, true},
          {false, 0.01f, 0, true},
          {false, 0.01f, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false}}},
        {"Nebula engagement tail",
         "nebula",
         {{true, 0, 0.2f, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, true},
          {false, 0, 0, false}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PostFixture post;
        const std::string stage = c.stage;
        // Any other stage name uses the ordinary tape stub, because the fixture runs at 48 kHz,
        // below the rate where `nebulaTape96` takes over.
        auto* stub = stage == "chorus" ? post.chorus : stage == "ensPost" ? post.ensPost : post.tape;

        int number = 0;
        for (const auto& block : c.blocks)
        {
            ++number;
            SCOPED_TRACE ("block " + std::to_string (number));
            if (stage == "chorus")
                post.fixture.setParameter ("/Vantorel/Chorus/On", block.trigger ? 1.0f : 0.0f);
            else if (stage == "ensPost")
                post.fixture.setParameter ("/Vantorel/Ensemble/Position", block.trigger ? 2.0f : 1.0f);
            else
                post.fixture.setParameter ("/Vantorel/Nebula/On", block.trigger ? 1.0f : 0.0f);

            // The effect level goes to both audio channels and the engagement to the third output.
            stub->levels = {block.effect, block.effect, block.engagement};
            const auto callsBefore = stub->calls.size();
            const auto springBefore = post.spring->calls.size(), mixBefore = post.mix->calls.size();

            const auto& out = post.fixture.process (256);

            EXPECT_EQ (stub->calls.size() - callsBefore, block.runs ? 1u : 0u);
            if (stage == "nebula")
            {
                // The tape, the spring and the mixer run together or not at all.
                EXPECT_EQ (post.spring->calls.size() - springBefore, block.runs ? 1u : 0u);
                EXPECT_EQ (post.mix->calls.size() - mixBefore, block.runs ? 1u : 0u);
            }

            // The master always runs and writes the output; a skipped stage
            // hands on the voice sum itself.
            ASSERT_EQ (post.master->calls.size(), (size_t)number);
            // When a stage is skipped, the master's input pointers are the voice sum's own
            // buffers, not a copy.
            const auto& input = post.master->calls.back().inputs;
            const auto& sum = Access::voiceSum (post.fixture.processor);
            if (! block.runs)
            {
                EXPECT_EQ (input[0], sum.getReadPointer (0));
                EXPECT_EQ (input[1], sum.getReadPointer (1));
            }
            // The master stub passes its input through, so the block's output must match that
            // input sample for sample.
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_EQ (out.getSample (0, i), input[0][i]);
                ASSERT_EQ (out.getSample (1, i), input[1][i]);
            }
        }
    }
}

TEST (PostChain, TheTapeModuleFollowsTheSampleRate)
{
    // 88199 and 88200 sit on either side of the switch to the high-rate tape module.
    for (double rate : {44100.0, 88199.0, 88200.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        PostFixture post (rate);
        post.fixture.setParameter ("/Vantorel/Nebula/On", 1.0f);
        post.fixture.process (128);

        const bool high = rate >= 88200.0;
        EXPECT_EQ (post.fixture.processor.isUsingTape96(), high);
        EXPECT_EQ (post.tape96->calls.size(), high ? 1u : 0u);
        EXPECT_EQ (post.tape->calls.size(), high ? 0u : 1u);
    }
}

//==============================================================================
namespace
{
// Counts heap allocations made while `countAllocations` is set.
std::atomic<bool> countAllocations{false};
// Both counters are atomics with relaxed order: only the total matters, not ordering against other
// memory.
std::atomic<int> allocations{0};
} // namespace

// Replacing the global `operator new` counts every heap allocation in the test binary while the
// flag is set, including ones made inside the framework.
void* operator new (std::size_t size)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    // A zero-byte request asks for one byte, so a successful call still returns a distinct
    // non-null pointer.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    // Throwing `std::bad_alloc` keeps the contract callers of `new` expect on failure.
    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}
// The sized form is replaced too, so every delete path frees the memory that `malloc` gave.
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

TEST (BlockProcessing, ABlockAllocatesNothingInAnyModeWithEveryStageOn)
{
    for (int mode : {P::poly1, P::poly2, P::unison, P::solo})
    {
        SCOPED_TRACE (mode);
        // Runs at 48 kHz with 512-sample blocks, so every event position below fits inside a
        // block.
        StubbedProcessor fixture (48000.0, 512);
        TestPlayHead head;
        head.bpm = 133.0;
        fixture.processor.setPlayHead (&head);
        fixture.setParameter ("/Vantorel/Play/Mode", (float)mode);
        fixture.setParameter ("/Vantorel/Ensemble/Position", 2.0f);
        fixture.setParameter ("/Vantorel/Chorus/On", 1.0f);
        fixture.setParameter ("/Vantorel/Nebula/On", 1.0f);

        std::vector<juce::MidiBuffer> blocks (6);
        for (int i = 0; i < 12; ++i)
        {
            // Note i starts in block i/2 at 40·i mod 512. Its note-off goes to block (i+3)/3 at
            // 7·i. For example, i = 5 starts in block 2 at 200 and ends in block 2 at 35, so an
            // off arrives before its on within one block. Channels cycle 1 to 3.
            blocks[(size_t)i / 2].addEvent (juce::MidiMessage::noteOn (1 + i % 3, 50 + 3 * i, (juce::uint8)90),
                                            40 * i % 512);
            blocks[(size_t)(i + 3) / 3].addEvent (juce::MidiMessage::noteOff (1 + i % 3, 50 + 3 * i), 7 * i);
        }
        // Controller 123 at sample 100 of the last block adds an all-notes-off to the load.
        blocks[5].addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 100);
        juce::AudioBuffer<float> output (2, 512);

        allocations = 0;
        for (auto& midi : blocks)
        {
            // The detune changes every block, from 10 to 15. It is set before counting starts, so
            // only `processBlock` is measured.
            fixture.setParameter ("/Vantorel/Play/Uni_Detune", 10.0f + (float)(&midi - blocks.data()));
            countAllocations = true;
            fixture.processor.processBlock (output, midi);
            countAllocations = false;
        }
        // The counter is reset once per mode, so any allocation in any of the six blocks fails
        // that mode.
        EXPECT_EQ (allocations.load(), 0);
    }
}
