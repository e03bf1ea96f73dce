// One host block: parameters into the zones, the host tempo, play-mode and
// unison changes, the voices rendered in sub-blocks split at the MIDI events,
// then the post chain (ensemble, chorus, Nebula group, each skipped while it
// cannot be heard) and the master stage, which writes the output.

#include "core/CleanVectorState.h"
#include "core/VantorelAudioProcessor.h"

#include <cmath>

namespace
{
// Resizes a work buffer for one block, reusing its allocation whenever it is
// large enough: only a block longer than any before it allocates.
void fitBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    // The arguments keep no content, skip clearing and avoid reallocating, so a reused buffer
    // still holds stale samples; each user either overwrites it or clears it, as voiceSum is
    // cleared in processBlock.
    buffer.setSize (channels, samples, false, false, true);
}

// The largest absolute sample from the minimum and maximum: with a minimum of -0.3 and a maximum
// of 0.2 it gives 0.3.
float magnitude (const float* samples, int count)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
    return std::max (-range.getStart(), range.getEnd());
}
} // namespace

//==============================================================================
void VantorelAudioProcessor::bindParameterValues()
{
    // Rebuilt from scratch so that bindingValues[i] always belongs to bindings[i]; pushParameters
    // depends on that index match.
    bindingValues.clear();
    for (const auto& binding : bindings)
        bindingValues.push_back (parameters.getRawParameterValue (binding.path));
}

bool VantorelAudioProcessor::readSwitch (const juce::RangedAudioParameter* parameter)
{
    // A normalised value of one half or more is on; a missing parameter reads as off.
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

void VantorelAudioProcessor::pushParameters()
{
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        // A binding whose path gave no raw value pointer is skipped, and its zones keep whatever
        // they held.
        if (bindingValues[i] == nullptr)
            continue;

        // Relaxed is enough: only the value is needed, not any ordering with other memory.
        const auto value = bindingValues[i]->load (std::memory_order_relaxed);
        for (auto* zone : bindings[i].zones)
            *zone = value;
    }
}

void VantorelAudioProcessor::takeHostTempo()
{
    auto* head = getPlayHead();
    // Any step that is missing (no play head, no position, no tempo) leaves hostBpm and the tempo
    // zones as they were.
    if (head == nullptr)
        return;

    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    const auto bpm = position->getBpm();
    if (! bpm.hasValue())
        return;

    // A tempo that is not a finite positive number (also after narrowing to
    // float) would poison every tempo-synced module: keep the last one.
    const auto tempo = (float)*bpm;
    if (! std::isfinite (tempo) || ! (tempo > 0.0f))
        return;

    hostBpm.store (tempo, std::memory_order_relaxed);
    for (auto* zone : bpmZones)
        *zone = tempo;
}

void VantorelAudioProcessor::followPlayMode()
{
    const auto mode = getPlayMode();
    // Runs every block but acts only on a change of mode: each voice is released and the held-note
    // stack emptied, so nothing held under the old mode carries into the new one.
    if (mode == lastPlayMode)
        return;

    lastPlayMode = mode;
    releaseAllVoices();
    heldNotes.clear();
}

void VantorelAudioProcessor::followUnisonSettings()
{
    if (getPlayMode() != unison)
        return;

    const auto detune = getUnisonDetune();
    const auto spread = getUnisonSpread();
    // Exact float comparison, so any change at all reapplies unison; the last values are only
    // updated while in unison mode.
    if (detune == lastUniDetune && spread == lastUniSpread)
        return;

    lastUniDetune = detune;
    lastUniSpread = spread;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& voice = *getVantoVoice (i);
        // Only gated voices are retuned.
        if (isGated (voice))
            applyUnison (voice);
    }
}

void VantorelAudioProcessor::sizeWorkBuffers (void (*sizer) (juce::AudioBuffer<float>&, int channels, int samples),
                                              int samples)
{
    // The channel counts are the modules' output counts.
    sizer (globalsOut, 2, samples);
    // fitBuffer is the sizer processBlock passes in.
    sizer (voiceSum, 2, samples);

    for (size_t i = 0; i < (size_t)numVoices; ++i)
    {
        sizer (voiceAOut[i], 4, samples);
        sizer (ensPreOut[i], 2, samples);
        sizer (voiceBOut[i], 1, samples);
    }

    // These post-chain buffers have a third channel, which runEffectStage and runPostChain read as
    // a stage's engagement output.
    for (auto* buffer : {&ensPostOut, &chorusOut, &tapeOut, &springOut})
        sizer (*buffer, 3, samples);
    sizer (mixOut, 2, samples);
}

//==============================================================================
void VantorelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Before any DSP runs, denormals are switched off for the whole block and the upper vector
    // state is cleared.
    vanto::clearUpperVectorState();

    const int numSamples = buffer.getNumSamples();
    // The output is built only from the voices and the post chain, so any input the host put in
    // the buffer is discarded.
    buffer.clear();

    if (numSamples == 0)
    {
        // Nothing to render, but the events still move voices and keys:
        // dropping a note-off here would leave its note stuck.
        followPlayMode();
        for (const auto event : midi)
            handleMidiEvent (event.data, event.numBytes);
        // The module sees the key count that remains after all of the block's events.
        if (keysHeldZone != nullptr)
            *keysHeldZone = (float)keysHeld;
        midi.clear();
        return;
    }

    // Parameters, tempo, play mode and unison are settled once per block, before any event is
    // handled or any voice runs.
    pushParameters();
    takeHostTempo();
    followPlayMode();
    followUnisonSettings();

    // Read once for the whole block; position 2 selects the ensemble in the post chain.
    const int ensemblePosition = readChoice (ensPositionParam);
    const bool chorusOn = readSwitch (chorusOnParam);
    const bool nebulaOn = readSwitch (nebulaOnParam);

    sizeWorkBuffers (fitBuffer, numSamples);
    // Cleared because fitBuffer leaves old samples in it.
    voiceSum.clear();
    startVoiceBlock();

    auto event = midi.cbegin();
    const auto lastEvent = midi.cend();

    // Each pass first handles every event at or before the current sample, then renders up to the
    // next event: with events at 0, 100, 100 and 300 in 512 samples, it renders 0 to 100, 100 to
    // 300 and 300 to 512, and both events at 100 are handled together. The next event always lies
    // after the position, so each sub-block is at least one sample long.
    for (int position = 0; position < numSamples;)
    {
        for (; event != lastEvent && (*event).samplePosition <= position; ++event)
            handleMidiEvent ((*event).data, (*event).numBytes);

        if (keysHeldZone != nullptr)
            *keysHeldZone = (float)keysHeld;

        // An event at or beyond the block end clamps the sub-block to numSamples and ends the
        // loop; the loop after this one handles it.
        const int end = event == lastEvent ? numSamples : std::min ((*event).samplePosition, numSamples);
        renderVoices (position, end - position, ensemblePosition);
        position = end;
    }

    for (; event != lastEvent; ++event)
        handleMidiEvent ((*event).data, (*event).numBytes);
    if (keysHeldZone != nullptr)
        *keysHeldZone = (float)keysHeld;
    // The buffer is emptied, so no MIDI goes back to the host.
    midi.clear();

    // Closes the voice block that startVoiceBlock opened, after every sub-block has rendered.
    endVoiceBlock();

    // The output bus is stereo; a narrower buffer stays silent.
    if (buffer.getNumChannels() >= 2)
        runPostChain (buffer, numSamples, ensemblePosition, chorusOn, nebulaOn);
}

//==============================================================================
void VantorelAudioProcessor::runEffectStage (dsp& module, StageTail& tail, juce::AudioBuffer<float>& outputs,
                                             float** pair, int numSamples)
{
    float* out[] = {outputs.getWritePointer (0), outputs.getWritePointer (1), outputs.getWritePointer (2)};
    module.compute (numSamples, pair, out);

    // nonSilent holds when blocksDiffer reports a difference between input and output on either
    // channel, and the last sample of the third channel becomes the tail level that keeps the
    // stage running.
    tail.nonSilent = blocksDiffer (out[0], pair[0], numSamples) || blocksDiffer (out[1], pair[1], numSamples);
    tail.tailLevel = out[2][numSamples - 1];
    // The pair is repointed rather than copied, so the next stage reads this stage's output.
    pair[0] = out[0];
    pair[1] = out[1];
}

void VantorelAudioProcessor::runPostChain (juce::AudioBuffer<float>& output, int numSamples, int ensemblePosition,
                                           bool chorusOn, bool nebulaOn)
{
    // The pair starts on the voice sum; a stage that is skipped leaves it where it is, so the
    // order is ensemble, chorus, Nebula, then master.
    float* pair[] = {voiceSum.getWritePointer (0), voiceSum.getWritePointer (1)};

    if (ensPostTail.runsThisBlock (ensemblePosition == 2))
        runEffectStage (*ensPost, ensPostTail, ensPostOut, pair, numSamples);

    if (chorusTail.runsThisBlock (chorusOn))
        runEffectStage (*chorusVib, chorusTail, chorusOut, pair, numSamples);

    if (nebulaTail.runsThisBlock (nebulaOn))
    {
        // useTape96 selects which of the two tape modules runs.
        auto& tape = useTape96 ? *nebulaTape96 : *nebulaTape;
        float* echo[] = {tapeOut.getWritePointer (0), tapeOut.getWritePointer (1), tapeOut.getWritePointer (2)};
        // The tape writes stereo echo plus an engagement channel; the spring then takes the dry
        // pair and the echo, and the mix turns dry, echo and reverb into one stereo pair.
        tape.compute (numSamples, pair, echo);

        float* springIn[] = {pair[0], pair[1], echo[0], echo[1]};
        float* reverb[] = {springOut.getWritePointer (0), springOut.getWritePointer (1), springOut.getWritePointer (2)};
        nebulaSpring->compute (numSamples, springIn, reverb);

        float* mixIn[] = {pair[0], pair[1], echo[0], echo[1], reverb[0], reverb[1]};
        float* mixed[] = {mixOut.getWritePointer (0), mixOut.getWritePointer (1)};
        nebulaMix->compute (numSamples, mixIn, mixed);

        // Running while echo or reverb can still be heard.
        nebulaTail.nonSilent =
            std::max (magnitude (echo[0], numSamples), magnitude (echo[1], numSamples)) > silenceThreshold ||
            std::max (magnitude (reverb[0], numSamples), magnitude (reverb[1], numSamples)) > silenceThreshold;
        // The tail level comes from the tape's third channel; the spring's third channel is not
        // read.
        nebulaTail.tailLevel = echo[2][numSamples - 1];
        pair[0] = mixed[0];
        pair[1] = mixed[1];
    }

    float* out[] = {output.getWritePointer (0), output.getWritePointer (1)};
    // The master always runs and writes both output channels.
    master->compute (numSamples, pair, out);
}
