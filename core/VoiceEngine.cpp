// The voice engine: MIDI note events into settings of the eight voices (note,
// frequency, velocity, gate, and in UNISON detune and pan) in the four play
// modes. It makes no sound itself; the voice modules do.

#include "core/VantorelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int noteOnCounterModulus = 1000000000;
constexpr int controllerAllSoundOff = 120;
constexpr int controllerAllNotesOff = 123;

// Equal temperament with key 69 at 440 Hz and twelve keys per octave: key 81 gives 880 Hz, and key
// 60 gives about 261.63 Hz.
float noteFrequency (int note)
{
    return (float)(440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// Every zone of the list gets the same value, and an empty list writes nothing.
void writeZones (const std::vector<float*>& zones, float value)
{
    for (auto* zone : zones)
        *zone = value;
}

// A voice taken for one note outside UNISON: centred, undetuned, awake.
void playSingleNote (VantoVoice& voice, int channel, int note)
{
    voice.silentBlocks = 0;
    voice.channel = channel;
    voice.choking = false;
    voice.idle = false;
    voice.note = note;
    voice.baseFreq = noteFrequency (note);
    voice.detuneCents = 0.0f;
    voice.pan = 0.0f;
    voice.unisonIndex = 0;
    voice.unisonCount = 1;
}

// Erases every entry of that channel and key. Callers erase before push_back, so each key is held
// at most once and a key pressed again moves to the newest end.
void removeHeldNote (std::vector<HeldNote>& heldNotes, int channel, int note)
{
    heldNotes.erase (std::remove_if (heldNotes.begin(), heldNotes.end(),
                                     [&] (const HeldNote& held)
                                     { return held.channel == channel && held.note == note; }),
                     heldNotes.end());
}

// Voice choice: the lowest class wins, then the lowest key, then the lowest index.
struct Candidate
{
    int index = -1;
    int category = 0;
    int64_t key = 0;

    // An empty candidate (index -1) loses to any real one, so the first voice examined always
    // becomes best. For example, {index 2, class 1, key 5} beats {index 0, class 2, key 3} on
    // class alone.
    bool beats (const Candidate& other) const
    {
        if (other.index < 0)
            return true;
        if (category != other.category)
            return category < other.category;
        if (key != other.key)
            return key < other.key;
        return index < other.index;
    }
};
} // namespace

//==============================================================================
float VantorelAudioProcessor::readParameter (const juce::RangedAudioParameter* parameter, float fallback)
{
    // A null parameter yields the caller's fallback. Otherwise the normalised value is clamped to
    // 0..1, mapped into the parameter's own range and snapped to a legal step.
    if (parameter == nullptr)
        return fallback;

    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
    const auto& range = parameter->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

int VantorelAudioProcessor::readChoice (const juce::RangedAudioParameter* parameter)
{
    // Rounds to the nearest choice index, and a null parameter reads as choice 0.
    return (int)std::round (readParameter (parameter, 0.0f));
}

int VantorelAudioProcessor::getPlayMode() const
{
    return readChoice (playModeParam);
}

float VantorelAudioProcessor::getUnisonDetune() const
{
    return readParameter (uniDetuneParam, 12.0f);
}

float VantorelAudioProcessor::getUnisonSpread() const
{
    return readParameter (uniSpreadParam, 0.6f);
}

//==============================================================================
void VantorelAudioProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    handleMidiEvent (message.getRawData(), message.getRawDataSize());
}

void VantorelAudioProcessor::handleMidiEvent (const juce::uint8* data, int size)
{
    // Channel messages of three bytes only: a short or malformed event must
    // not index the key table with stray bytes.
    if (data == nullptr || size < 3)
        return;

    const int status = data[0];
    const int kind = status & 0xF0;
    const int channelIndex = status & 0x0F;
    const int channel = channelIndex + 1;
    const int note = data[1] & 0x7F;
    const int velocityByte = data[2] & 0x7F;
    // The play mode is read once per event, so both branches below act in the same mode.
    const int mode = getPlayMode();

    // A note-on with velocity 0 fails this test and is handled by the note-off branch below, as
    // MIDI defines it.
    if (kind == 0x90 && velocityByte != 0)
    {
        // The counter advances only while its zone exists, and the zone receives the wrapped count
        // as a float.
        if (noteOnCountZone != nullptr)
        {
            noteOnCounter = (noteOnCounter + 1) % noteOnCounterModulus;
            *noteOnCountZone = (float)noteOnCounter;
        }

        // A repeated note-on without a note-off finds the key already set, so keysHeld counts each
        // key only once.
        auto& key = keysDown[(size_t)channelIndex][(size_t)note];
        if (! key)
        {
            key = true;
            ++keysHeld;
        }

        // Velocity byte 127 maps to 1.0, and byte 64 maps to about 0.504.
        const auto velocity = (float)velocityByte * (1.0f / 127.0f);

        switch (mode)
        {
            case poly1:
                polyNoteOn (channel, note, velocity, false);
                break;
            case poly2:
                polyNoteOn (channel, note, velocity, true);
                break;
            case unison:
                // Re-pushing a key that was already held makes it the newest, which matters
                // because only the newest notes get unison voices.
                removeHeldNote (heldNotes, channel, note);
                heldNotes.push_back ({channel, note, velocity});
                reassignUnisonVoices();
                break;
            case solo:
                soloNoteOn (channel, note, velocity);
                break;
            default:
                break;
        }
    }
    else if (kind == 0x80 || kind == 0x90)
    {
        auto& key = keysDown[(size_t)channelIndex][(size_t)note];
        if (key)
        {
            key = false;
            --keysHeld;
        }

        switch (mode)
        {
            case poly1:
            case poly2:
                // Releases every gated voice on this channel and key. Each release takes a larger
                // releaseStamp than the last, which lets voice choice find the longest-released
                // voice by the lowest stamp.
                for (int i = 0; i < numVoices; ++i)
                {
                    auto& voice = *getVantoVoice (i);
                    if (voice.note == note && voice.channel == channel && isGated (voice))
                    {
                        writeZones (voice.gateZones, 0.0f);
                        voice.releaseStamp = ++releaseStamp;
                    }
                }
                break;
            case unison:
                removeHeldNote (heldNotes, channel, note);
                reassignUnisonVoices();
                break;
            case solo:
                soloNoteOff (channel, note);
                break;
            default:
                break;
        }
    }
    else if (kind == 0xB0 && (data[1] == controllerAllNotesOff || data[1] == controllerAllSoundOff))
    {
        // Both controllers silence everything and wipe the held-note list and the key table, so no
        // later note-off refers to stale state.
        releaseAllVoices();
        heldNotes.clear();
        forgetAllKeys();
    }
}

void VantorelAudioProcessor::forgetAllKeys()
{
    for (auto& channelKeys : keysDown)
        channelKeys.fill (false);
    keysHeld = 0;
}

//==============================================================================
void VantorelAudioProcessor::polyNoteOn (int channel, int note, float velocity, bool choke)
{
    // The stamp is taken first, so this note-on is newer than any voice's earlier noteOnStamp.
    const auto stamp = ++noteOnStamp;

    // In poly2 every voice that is released, awake and not yet choking is faded to zero and marked
    // choking. These voices then rank ahead of voices that are still ringing.
    if (choke)
    {
        for (int i = 0; i < numVoices; ++i)
        {
            auto& voice = *getVantoVoice (i);
            if (! isGated (voice) && ! voice.idle && ! voice.choking)
            {
                voice.choking = true;
                setVoiceGains (voice, 0.0f, 0.0f);
            }
        }
    }

    // Idle voices first, then the longest released (choking before ringing),
    // and when all are held the one with the oldest note-on.
    Candidate best;
    // Classes: 0 is idle, 1 is choking, 2 is released and ringing (each by stamp, lowest first),
    // and 3 is gated. When all voices are held with note-on stamps 5 to 12, the voice with stamp 5
    // is stolen.
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& voice = *getVantoVoice (i);
        Candidate candidate{i, 0, 0};

        if (voice.idle)
            candidate = {i, 0, voice.noteOnStamp};
        else if (isGated (voice))
            candidate = {i, 3, voice.noteOnStamp};
        else if (voice.choking)
            candidate = {i, 1, voice.releaseStamp};
        else
            candidate = {i, 2, voice.releaseStamp};

        if (candidate.beats (best))
            best = candidate;
    }

    auto& voice = *getVantoVoice (best.index);
    // This comes before playSingleNote clears idle. An idle voice therefore jumps straight to unit
    // gain, while a stolen or choking voice ramps from its current gain.
    setVoiceGains (voice, 1.0f, 1.0f);

    playSingleNote (voice, channel, note);
    voice.noteOnStamp = stamp;

    writeZones (voice.freqZones, voice.baseFreq);
    writeZones (voice.gainZones, velocity);
    writeZones (voice.gateZones, 1.0f);
}

//==============================================================================
void VantorelAudioProcessor::reassignUnisonVoices()
{
    const int n = (int)heldNotes.size();
    // The settings used for this assignment are kept in lastUniDetune and lastUniSpread.
    lastUniDetune = getUnisonDetune();
    lastUniSpread = getUnisonSpread();

    if (n == 0)
    {
        // With no held notes left, every voice is released.
        releaseAllVoices();
        return;
    }

    // Only the newest eight notes can get voices; slot s stands for held note
    // firstVoiced + s.
    const int firstVoiced = std::max (0, n - numVoices);
    const int voicedNotes = n - firstVoiced;
    // The quota is the number of voices for a slot. With numVoices 8 and three held notes, the
    // slots get 3, 3 and 2. With more notes than voices, each voiced note gets one voice. The
    // quotas always add up to numVoices.
    auto quota = [n] (int slot) { return n <= numVoices ? numVoices / n + (slot < numVoices % n ? 1 : 0) : 1; };

    // order lists the voices by their current unisonIndex, so positions within a note survive a
    // reassignment. Equal indices keep voice-index order.
    std::array<VantoVoice*, numVoices> voices{};
    std::array<int, numVoices> order{};
    for (int i = 0; i < numVoices; ++i)
    {
        voices[(size_t)i] = getVantoVoice (i);
        order[(size_t)i] = i;
    }
    // Stable insertion sort by unison index (std::stable_sort may allocate).
    for (size_t i = 1; i < order.size(); ++i)
        for (size_t j = i; j > 0 && voices[(size_t)order[j]]->unisonIndex < voices[(size_t)order[j - 1]]->unisonIndex;
             --j)
            std::swap (order[j], order[j - 1]);

    // -1 marks a voice that has no slot yet.
    std::array<int, numVoices> assignedSlot;
    assignedSlot.fill (-1);
    std::array<int, numVoices> given{};

    // Keep: a held voice already on a held note stays with it while that note has room.
    for (auto index : order)
    {
        const auto& voice = *voices[(size_t)index];
        if (! isGated (voice))
            continue;

        // A held voice whose note is no longer among the voiced held notes keeps nothing here and
        // is moved in the fill pass.
        for (int slot = 0; slot < voicedNotes; ++slot)
        {
            const auto& held = heldNotes[(size_t)(firstVoiced + slot)];
            if (held.note == voice.note && held.channel == voice.channel)
            {
                if (given[(size_t)slot] < quota (slot))
                {
                    assignedSlot[(size_t)index] = slot;
                    ++given[(size_t)slot];
                }
                break;
            }
        }
    }

    // Fill: held voices first (legato moves), then idle ones, then the longest released.
    for (int slot = 0; slot < voicedNotes; ++slot)
    {
        while (given[(size_t)slot] < quota (slot))
        {
            Candidate best;
            for (int i = 0; i < numVoices; ++i)
            {
                if (assignedSlot[(size_t)i] >= 0)
                    continue;

                const auto& voice = *voices[(size_t)i];
                // Class 0 takes gated voices (a legato move that keeps the gain), class 1 takes
                // idle ones, and class 2 takes released voices, oldest release first.
                Candidate candidate{i, 2, voice.releaseStamp};
                if (isGated (voice))
                    candidate = {i, 0, i};
                else if (voice.idle)
                    candidate = {i, 1, i};

                if (candidate.beats (best))
                    best = candidate;
            }

            // This stops the loop if no unassigned voice is left.
            if (best.index < 0)
                break;

            assignedSlot[(size_t)best.index] = slot;
            ++given[(size_t)slot];
        }
    }

    for (int slot = 0; slot < voicedNotes; ++slot)
    {
        const auto& held = heldNotes[(size_t)(firstVoiced + slot)];
        int position = 0;

        for (auto index : order)
        {
            if (assignedSlot[(size_t)index] != slot)
                continue;

            auto& voice = *voices[(size_t)index];
            // Read before the gate is set below. Only voices that were off take the note's
            // velocity and a new noteOnStamp, while held voices keep their gain.
            const bool wasOff = ! isGated (voice);

            // Positions restart at 0 for each slot and run in the old unisonIndex order.
            voice.unisonIndex = position++;
            voice.unisonCount = quota (slot);
            voice.note = held.note;
            voice.channel = held.channel;
            voice.baseFreq = noteFrequency (held.note);
            applyUnison (voice);
            voice.choking = false;
            voice.idle = false;
            voice.silentBlocks = 0;

            if (wasOff)
            {
                writeZones (voice.gainZones, held.velocity);
                voice.noteOnStamp = ++noteOnStamp;
            }

            writeZones (voice.gateZones, 1.0f);
        }
    }
}

void VantorelAudioProcessor::applyUnison (VantoVoice& voice)
{
    const int count = std::max (1, voice.unisonCount);
    const int i = voice.unisonIndex;

    // 0, +1, -1, +2, -2, ... around the note.
    const int offset = i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
    const int half = count / 2;
    // With count 4, half is 2, and indices 0 to 3 give positions 0, 0.5, -0.5 and 1. With count 1,
    // half is 0 and the voice stays centred.
    const float spreadPosition = half > 0 ? (float)offset / (float)half : 0.0f;

    voice.detuneCents = getUnisonDetune() * spreadPosition;
    voice.pan = juce::jlimit (-1.0f, 1.0f, getUnisonSpread() * spreadPosition);

    // Cents become a frequency ratio: +12 cents multiplies by about 1.00696.
    writeZones (voice.freqZones, (float)(voice.baseFreq * std::pow (2.0, voice.detuneCents / 1200.0)));

    // The level 1/sqrt(count) keeps a stack's total power near one voice: four voices each get
    // 0.5.
    const float level = 1.0f / std::sqrt ((float)count);
    // Pan reduces only the far side. At pan 0.6, left is 0.4 and right is 1.0, each times level.
    setVoiceGains (voice, std::min (1.0f - voice.pan, 1.0f) * level, std::min (1.0f + voice.pan, 1.0f) * level);
}

//==============================================================================
void VantorelAudioProcessor::soloNoteOn (int channel, int note, float velocity)
{
    // Held notes form a stack, and the newest key always sounds on voice 0.
    removeHeldNote (heldNotes, channel, note);
    heldNotes.push_back ({channel, note, velocity});

    auto& voice = *getVantoVoice (0);
    // Read before playSingleNote changes the voice. Gains are set while idle still holds its old
    // value, so an idle voice starts at unit gain without a ramp.
    const bool wasOn = isGated (voice);
    setVoiceGains (voice, 1.0f, 1.0f);

    playSingleNote (voice, channel, note);

    // Legato: a key pressed while another is held glides without a new gate
    // edge and keeps the phrase's first velocity.
    writeZones (voice.freqZones, voice.baseFreq);
    if (! wasOn)
    {
        writeZones (voice.gainZones, velocity);
        writeZones (voice.gateZones, 1.0f);
    }
}

void VantorelAudioProcessor::soloNoteOff (int channel, int note)
{
    removeHeldNote (heldNotes, channel, note);

    auto& voice = *getVantoVoice (0);
    // Releasing a held key that is not sounding only removes it from the stack.
    if (voice.note != note || voice.channel != channel)
        return;

    if (heldNotes.empty())
    {
        writeZones (voice.gateZones, 0.0f);
        voice.releaseStamp = ++releaseStamp;
        // Clearing note and channel keeps a later note-off from matching this voice.
        voice.note = -1;
        voice.channel = -1;
        return;
    }

    // The voice falls back to the newest key still held, keeping its gate and velocity and
    // changing only the pitch.
    const auto& newest = heldNotes.back();
    voice.note = newest.note;
    voice.channel = newest.channel;
    voice.baseFreq = noteFrequency (newest.note);
    writeZones (voice.freqZones, voice.baseFreq);
}
