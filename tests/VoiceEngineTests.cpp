// The voice engine: allocation and stealing in POLY-1 and POLY-2, UNISON
// voice shares, detune and pan, SOLO legato, channels, the all-notes-off
// controllers and the note-on counter.

#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace
{
using P = VantorelAudioProcessor;

// Equal temperament around note 69 at 440 Hz: note 60 gives 440 × 2^(-9/12), about 261.63 Hz.
// Voices' frequency zones are compared to this with exact float equality.
float noteHz (int note)
{
    return (float)(440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// A rested instance (every voice idle) in a play mode.
struct Engine
{
    // A prepared processor leaves voices released but not idle. Marking every voice idle after the
    // mode takes effect makes voices() start as all dots, so it shows only what the script
    // changes.
    explicit Engine (int mode)
    {
        fixture.setParameter ("/Vantorel/Play/Mode", (float)mode);
        fixture.process (64); // takes the mode
        for (int i = 0; i < P::numVoices; ++i)
            fixture.voice (i).idle = true;
    }

    // Events separated by commas: "on 60", "on 60/2 v100" (channel 2,
    // velocity byte 100), "off 60/2", "vel0 60" (note-on with velocity 0), "cc 123".
    void play (const std::string& script)
    {
        // Events go straight to handleMidiMessage one at a time, without processing any audio.
        std::stringstream events (script);
        std::string event;
        while (std::getline (events, event, ','))
        {
            std::stringstream words (event);
            std::string kind, target, option;
            words >> kind >> target >> option;
            const auto slash = target.find ('/');
            const int number = std::stoi (target.substr (0, slash));
            // A target without a slash is on channel 1; 60/2 is note 60 on channel 2.
            const int channel = slash == std::string::npos ? 1 : std::stoi (target.substr (slash + 1));
            // The option loses its first letter, so v40 gives 40; with no option the velocity is
            // 100.
            const int velocity = option.empty() ? 100 : std::stoi (option.substr (1));

            if (kind == "on")
                processor().handleMidiMessage (juce::MidiMessage::noteOn (channel, number, (juce::uint8)velocity));
            else if (kind == "vel0")
                processor().handleMidiMessage (juce::MidiMessage (0x90 | (channel - 1), number, 0));
            else if (kind == "off")
                processor().handleMidiMessage (juce::MidiMessage::noteOff (channel, number));
            else if (kind == "cc")
                processor().handleMidiMessage (juce::MidiMessage::controllerEvent (channel, number, 0));
            else
                FAIL() << "bad event " << event;
        }
    }

    // Each voice: "." idle, else its note (if any) and "+" gated, "~" choking, "-" released.
    std::string voices()
    {
        std::string text;
        for (int i = 0; i < P::numVoices; ++i)
        {
            auto& v = fixture.voice (i);
            if (! text.empty())
                text += ' ';
            if (v.idle)
            {
                text += '.';
                continue;
            }
            if (v.note >= 0)
                text += std::to_string (v.note);
            // A gated voice shows + even when choking is set; ~ appears only once the gate is off.
            text += gated (i) ? "+" : (v.choking ? "~" : "-");
        }
        return text;
    }

    // A gate counts as on from 0.5 up, and only the first of the voice's gate zones is read.
    bool gated (int i) { return *fixture.voice (i).gateZones.front() >= 0.5f; }
    P& processor() { return fixture.processor; }

    StubbedProcessor fixture;
};

// range (60, 62) is "on 60,on 61,on 62"; the prefix lets the same helper build other event kinds.
std::string range (int first, int last, const char* prefix = "on ")
{
    std::string script;
    for (int note = first; note <= last; ++note)
        script += (script.empty() ? "" : ",") + std::string (prefix) + std::to_string (note);
    return script;
}
} // namespace

// A note-on takes an idle voice first: on 62 skips the released voice 0. Next it takes the voice
// released earliest: after off 65 and off 62, note 70 takes voice 5. When every voice is gated, it
// steals the oldest: 68 and then 69 take voices 0 and 1.
TEST (VoiceEngine, PolyAllocationAndStealing)
{
    struct Case
    {
        int mode;
        std::string script;
        const char* voices;
    };
    const auto eight = range (60, 67);
    // The same note can sound on two voices, and a note-off releases every voice with that note
    // and channel. Velocity 0 acts as a note-off, and an off for an unheld note or for another
    // channel is ignored. In POLY-2 a note-on also chokes each released voice it does not take: 62
    // fades while 70 takes voice 1, and a later 71 takes that choking voice.
    const Case cases[] = {
        {P::poly1, eight + ",on 68", "68+ 61+ 62+ 63+ 64+ 65+ 66+ 67+"},
        {P::poly1, eight + ",on 68,on 69", "68+ 69+ 62+ 63+ 64+ 65+ 66+ 67+"},
        {P::poly1, eight + ",off 63,on 70", "60+ 61+ 62+ 70+ 64+ 65+ 66+ 67+"},
        {P::poly1, eight + ",off 65,off 62,on 70", "60+ 61+ 62- 63+ 64+ 70+ 66+ 67+"},
        {P::poly1, "on 60,on 61,off 60,on 62", "60- 61+ 62+ . . . . ."},
        {P::poly1, "on 60,on 60", "60+ 60+ . . . . . ."},
        {P::poly1, "on 60,on 60,off 60", "60- 60- . . . . . ."},
        {P::poly1, "on 60/1,on 60/2,off 60/2", "60+ 60- . . . . . ."},
        {P::poly1, "on 60,vel0 60", "60- . . . . . . ."},
        {P::poly1, "on 60,off 61,off 60/3", "60+ . . . . . . ."},
        {P::poly2, "on 60,off 60,on 61", "60~ 61+ . . . . . ."},
        {P::poly2, eight + ",off 61,off 62,on 70", "60+ 70+ 62~ 63+ 64+ 65+ 66+ 67+"},
        {P::poly2, eight + ",off 61,off 62,on 70,on 71", "60+ 70+ 71+ 63+ 64+ 65+ 66+ 67+"},
        {P::poly2, eight + ",on 68", "68+ 61+ 62+ 63+ 64+ 65+ 66+ 67+"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + ": " + c.script);
        Engine engine (c.mode);
        engine.play (c.script);
        EXPECT_EQ (engine.voices(), c.voices);

        for (int i = 0; i < P::numVoices; ++i)
        {
            auto& v = engine.fixture.voice (i);
            // Any voice that keeps a note, released or choking included, holds that note's exact
            // pitch.
            if (v.note >= 0)
                EXPECT_EQ (*v.freqZones.front(), noteHz (v.note)) << "voice " << i;
            // A choking voice fades to silence, a chosen one back to full level.
            if (! v.idle)
                EXPECT_EQ (v.rampTargetL, v.choking ? 0.0f : 1.0f) << "voice " << i;
        }
    }
}

// Stealing the gated voice 0 for note 72 keeps its gate at 1 with no off in between. Pitch, gain
// (40/127 from velocity 40) and the note-on stamp change.
TEST (VoiceEngine, AStolenVoiceTakesTheNewNoteWithoutAGateEdge)
{
    Engine engine (P::poly1);
    engine.play (range (60, 67));
    const auto stamp = engine.fixture.voice (0).noteOnStamp;
    engine.play ("on 72 v40");

    auto& v = engine.fixture.voice (0);
    EXPECT_EQ (*v.gateZones.front(), 1.0f);
    EXPECT_EQ (*v.freqZones.front(), noteHz (72));
    EXPECT_EQ (*v.gainZones.front(), 40.0f / 127.0f);
    EXPECT_GT (v.noteOnStamp, stamp);
}

// Controllers 120 and 123 are sent on channel 5 yet release notes held on channels 1, 2 and 16, so
// they act on every channel. Each mode is checked on a fresh engine.
TEST (VoiceEngine, AllNotesOffAndAllSoundOffReleaseEverythingInEveryMode)
{
    for (int controller : {120, 123})
        for (int mode : {P::poly1, P::poly2, P::unison, P::solo})
        {
            SCOPED_TRACE ("controller " + std::to_string (controller) + ", mode " + std::to_string (mode));
            Engine engine (mode);
            engine.play ("on 60,on 64/2,on 67/16");
            ASSERT_EQ (engine.processor().getKeysHeld(), 3);

            engine.play ("cc " + std::to_string (controller) + "/5");

            for (int i = 0; i < P::numVoices; ++i)
                EXPECT_FALSE (engine.gated (i)) << "voice " << i;
            EXPECT_TRUE (engine.processor().getHeldNotes().empty());
            EXPECT_EQ (engine.processor().getKeysHeld(), 0);

            // Other controllers are ignored.
            engine.play ("on 62,cc 64,cc 121");
            EXPECT_EQ (engine.processor().getKeysHeld(), 1);
        }
}

// positions gives each voice's detune position b by share size and unison index. shares gives how
// the eight voices split over one to nine notes in the order pressed. Earlier notes take the
// leftover voices, so three notes share 3, 3 and 2, and a ninth note leaves the first note with
// none.
TEST (VoiceEngine, UnisonSharesTheEightVoicesOverTheHeldNotes)
{
    // Detune positions of a note's voices, by unison index, for each share size.
    const std::map<int, std::vector<float>> positions = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 1, -1}},
        {4, {0, 0.5f, -0.5f, 1}},
        {8, {0, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 1}},
    };
    const std::vector<std::vector<int>> shares = {
        {8},
        {4, 4},
        {3, 3, 2},
        {2, 2, 2, 2},
        {2, 2, 2, 1, 1},
        {2, 2, 1, 1, 1, 1},
        {2, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 1},
        {0, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    // Worked example for a share of 4: index 3 has b = 1, so the voice is 20 cents sharp (×
    // 2^(20/1200), about 1.0116). It pans to 0.8 × 1 = 0.8, and at level 1/√4 = 0.5 its left
    // target is 0.2 × 0.5 = 0.1 and its right target is 1 × 0.5 = 0.5.
    const float detune = 20.0f, spread = 0.8f;

    for (size_t held = 1; held <= shares.size(); ++held)
    {
        SCOPED_TRACE (std::to_string (held) + " held notes");
        Engine engine (P::unison);
        engine.fixture.setParameter ("/Vantorel/Play/Uni_Detune", detune);
        engine.fixture.setParameter ("/Vantorel/Play/Uni_Spread", spread);
        engine.play (range (50, 50 + (int)held - 1));

        const auto& share = shares[held - 1];
        std::vector<std::vector<float>> seen (held);
        for (int i = 0; i < P::numVoices; ++i)
        {
            auto& v = engine.fixture.voice (i);
            ASSERT_TRUE (engine.gated (i)) << "voice " << i;
            // Notes start at 50 and go up, so k is the note's press order and indexes share.
            const auto k = (size_t)(v.note - 50);
            ASSERT_LT (k, held);
            ASSERT_EQ (v.unisonCount, share[k]) << "voice " << i;

            const float b = positions.at (v.unisonCount).at ((size_t)v.unisonIndex);
            seen[k].push_back (b);
            // The expected pan keeps the near side at full level and lowers only the far side,
            // clamped so that spread × b never passes ±1.
            const float pan = juce::jlimit (-1.0f, 1.0f, spread * b);
            const float level = 1.0f / std::sqrt ((float)v.unisonCount);

            EXPECT_NEAR (*v.freqZones.front(), noteHz (v.note) * std::pow (2.0f, detune * b / 1200.0f),
                         noteHz (v.note) * 1e-6f)
                << "voice " << i;
            EXPECT_NEAR (v.rampTargetL, std::min (1.0f - pan, 1.0f) * level, 1e-6f) << "voice " << i;
            EXPECT_NEAR (v.rampTargetR, std::min (1.0f + pan, 1.0f) * level, 1e-6f) << "voice " << i;
        }

        // Every note has its share, each unison index once.
        for (size_t k = 0; k < held; ++k)
        {
            // A note whose share is 0 must have no voice at all.
            auto expected = share[k] > 0 ? positions.at (share[k]) : std::vector<float>{};
            std::sort (expected.begin(), expected.end());
            std::sort (seen[k].begin(), seen[k].end());
            EXPECT_EQ (seen[k], expected) << "note " << k;
        }
    }
}

// Releasing 67 hands its voices to the still-held 60 and leaves gate, note-on stamp and gain as
// they were, so those voices keep the gain of 67's velocity 30. Every voice then counts a share of
// 8. Releasing 60 afterwards releases all eight, and voices() shows them without a note.
TEST (VoiceEngine, UnisonReleasingANoteHandsItsVoicesOnWithoutGateEdges)
{
    Engine engine (P::unison);
    engine.play ("on 60 v100,on 67 v30");
    std::vector<int64_t> stamps;
    std::vector<float> gains;
    for (int i = 0; i < P::numVoices; ++i)
    {
        stamps.push_back (engine.fixture.voice (i).noteOnStamp);
        gains.push_back (*engine.fixture.voice (i).gainZones.front());
    }

    engine.play ("off 67");
    EXPECT_EQ (engine.voices(), "60+ 60+ 60+ 60+ 60+ 60+ 60+ 60+");
    for (int i = 0; i < P::numVoices; ++i)
    {
        EXPECT_EQ (engine.fixture.voice (i).noteOnStamp, stamps[(size_t)i]);
        EXPECT_EQ (*engine.fixture.voice (i).gainZones.front(), gains[(size_t)i]);
        EXPECT_EQ (engine.fixture.voice (i).unisonCount, 8);
    }

    engine.play ("off 60");
    EXPECT_EQ (engine.voices(), "- - - - - - - -");
}

// Solo plays on voice 0 alone, and the sounding note is the latest one still held. Releasing that
// note returns to the previous held note, while releasing a note that is held but not sounding, or
// not held at all, changes nothing. Gain stays at the phrase's first velocity until every key is
// up; after that, the next note starts a new phrase with its own velocity. An off must match both
// note and channel, so off 60 on channel 1 leaves the channel-2 note 60 sounding.
TEST (VoiceEngine, SoloIsLegatoWithLastNotePriority)
{
    struct Case
    {
        std::string script;
        int note;
        bool gated;
        float gain; // of the phrase's first note
    };
    const Case cases[] = {
        {"on 57 v100,on 60 v50,off 60", 57, true, 100},
        {"on 57 v100,on 60 v50,off 57", 60, true, 100},
        {"on 57 v100,on 60 v50,on 62 v20,off 62,off 60", 57, true, 100},
        {"on 57 v100,on 60 v50,off 61", 60, true, 100},
        {"on 57 v100,off 57", -1, false, 100},
        {"on 57 v100,off 57,on 60 v50", 60, true, 50},
        {"on 57 v100,on 60/2 v50,off 60", 60, true, 100},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        Engine engine (P::solo);
        engine.play (c.script);

        auto& v = engine.fixture.voice (0);
        EXPECT_EQ (v.note, c.note);
        EXPECT_EQ (engine.gated (0), c.gated);
        // c.gain is a velocity byte, and the zone holds it divided by 127.
        EXPECT_EQ (*v.gainZones.front(), c.gain / 127.0f);
        if (c.note >= 0)
            EXPECT_EQ (*v.freqZones.front(), noteHz (c.note));
        for (int i = 1; i < P::numVoices; ++i)
            EXPECT_TRUE (engine.fixture.voice (i).idle);
    }
}

TEST (VoiceEngine, NoteOnCounterCountsEveryNoteOnInEveryModeAndWraps)
{
    for (int mode : {P::poly1, P::poly2, P::unison, P::solo})
    {
        SCOPED_TRACE (mode);
        Engine engine (mode);
        auto& counter = ProcessorTestAccess::noteOnCounter (engine.processor());
        const int before = counter;
        // vel0 61 and off 60 are not counted, so the script adds 3: note 60, note 62 on channel 9,
        // and note 60 again. The float zone mirrors the counter.
        engine.play ("on 60,vel0 61,on 62/9,off 60,on 60");
        EXPECT_EQ (counter, before + 3);
        EXPECT_EQ (*ProcessorTestAccess::noteOnCountZone (engine.processor()), (float)counter);

        // From 999999999, the next note-on wraps the counter to 0 instead of reaching 1000000000,
        // and the zone follows it.
        counter = 999999999;
        engine.play ("on 70");
        EXPECT_EQ (counter, 0);
        EXPECT_EQ (*ProcessorTestAccess::noteOnCountZone (engine.processor()), 0.0f);
    }
}

TEST (VoiceEngine, MalformedEventsAreIgnored)
{
    Engine engine (P::poly1);
    const juce::uint8 shortNoteOn[] = {0x90, 60};
    const juce::uint8 highBytes[] = {0x91, 0xFF, 0xFF};

    // A note-on missing its velocity byte, sent straight to handleMidiMessage, holds no key.
    engine.processor().handleMidiMessage (juce::MidiMessage (shortNoteOn, 2));
    EXPECT_EQ (engine.processor().getKeysHeld(), 0);
    // The 0x91 status puts this message on channel 2; it reaches the engine through processBlock
    // at sample position 1.
    engine.fixture.process (64, events ({{juce::MidiMessage (highBytes, 3), 1}}));

    // The stray data bytes are read as 7-bit values: note 127 at velocity 127.
    EXPECT_EQ (engine.processor().getKeysHeld(), 1);
    EXPECT_EQ (engine.fixture.voice (0).note, 127);
}
