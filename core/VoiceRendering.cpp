// Voice rendering: the global module, then every voice that is not idle
// through its three modules, its mono output added into the stereo voice sum
// with gains that move along a raised-cosine ramp whenever they change.

#include "core/VantorelAudioProcessor.h"

#include <cmath>

//==============================================================================
void VantorelAudioProcessor::setGainRampLength (int n)
{
    rampLength = n < 2 ? 1 : n;
    rampTable.resize ((size_t)rampLength);

    // Entry 0 is already the first step, so a ramp of L samples arrives at its
    // target on its L-th sample.
    for (int i = 0; i < rampLength; ++i)
        rampTable[(size_t)i] = (float)(0.5 - 0.5 * std::cos ((i + 1) * juce::MathConstants<double>::pi / rampLength));

    rampTable.back() = 1.0f;
}

void VantorelAudioProcessor::setVoiceGains (VantoVoice& voice, float left, float right)
{
    if (voice.idle)
    {
        // Nothing is sounding: start at the new gains.
        voice.gainL = voice.rampStartL = voice.rampTargetL = left;
        voice.gainR = voice.rampStartR = voice.rampTargetR = right;
        voice.rampStep = 0;
        voice.rampLength = 0;
        return;
    }

    if (left == voice.rampTargetL && right == voice.rampTargetR)
        return;

    voice.rampStartL = voice.gainL;
    voice.rampStartR = voice.gainR;
    voice.rampStep = 0;
    voice.rampTargetL = left;
    voice.rampTargetR = right;
    voice.rampLength = rampLength;
}

bool VantorelAudioProcessor::blocksDiffer (const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::abs (a[i] - b[i]) > silenceThreshold)
            return true;
    return false;
}

void VantorelAudioProcessor::mixVoiceIntoSum (VantoVoice& voice, const float* source, int start, int count)
{
    auto* left = voiceSum.getWritePointer (0, start);
    auto* right = voiceSum.getWritePointer (1, start);
    const auto tableSize = (int)rampTable.size();

    int i = 0;
    for (; i < count && voice.rampStep < voice.rampLength; ++i)
    {
        const auto t = voice.rampStep < tableSize ? rampTable[(size_t)voice.rampStep] : 1.0f;
        ++voice.rampStep;
        voice.gainL = voice.rampStartL + (voice.rampTargetL - voice.rampStartL) * t;
        voice.gainR = voice.rampStartR + (voice.rampTargetR - voice.rampStartR) * t;

        if (voice.rampStep >= voice.rampLength)
        {
            voice.gainL = voice.rampTargetL;
            voice.gainR = voice.rampTargetR;
            voice.rampLength = 0;
            voice.rampStep = 0;
        }

        left[i] += voice.gainL * source[i];
        right[i] += voice.gainR * source[i];
    }

    if (i < count)
    {
        juce::FloatVectorOperations::addWithMultiply (left + i, source + i, voice.gainL, count - i);
        juce::FloatVectorOperations::addWithMultiply (right + i, source + i, voice.gainR, count - i);
    }
}

//==============================================================================
void VantorelAudioProcessor::startVoiceBlock()
{
    // A voice not rendered in the last block still holds these values from
    // the start of that block: only the rendered ones need a lookup.
    for (int i = 0; i < numVoices; ++i)
    {
        if ((renderedVoices & (1u << i)) == 0)
            continue;

        auto& voice = *getVantoVoice (i);
        voice.activeThisBlock = false;
        voice.peak = 0.0f;
        voice.ensPreDecided = false;
        voice.ensPreRunning = false;
        voice.ensPreOutNonSilent = false;
    }

    renderedVoices = 0;
}

void VantorelAudioProcessor::renderVoices (int start, int count, int ensemblePosition)
{
    float* globalOutputs[] = {globalsOut.getWritePointer (0, start), globalsOut.getWritePointer (1, start)};
    globals->compute (count, nullptr, globalOutputs);

    for (int i = 0; i < numVoices; ++i)
    {
        auto& voice = *getVantoVoice (i);
        if (voice.idle)
            continue;

        voice.activeThisBlock = true;
        renderedVoices |= 1u << i;

        auto& aOut = voiceAOut[(size_t)i];
        float* a[] = {aOut.getWritePointer (0, start), aOut.getWritePointer (1, start), aOut.getWritePointer (2, start),
                      aOut.getWritePointer (3, start)};
        voice.voiceA->compute (count, globalOutputs, a);

        // Decided once per block: the ensemble runs while placed before the
        // filter, and after that while its tail lasts.
        if (! voice.ensPreDecided)
        {
            voice.ensPreDecided = true;

            voice.ensPreRunning = voice.ensPreTail.runsThisBlock (ensemblePosition == 1);
        }

        float* filterInput = a[0];
        if (voice.ensPreRunning)
        {
            auto& eOut = ensPreOut[(size_t)i];
            float* ensembleInput[] = {a[1]};
            float* e[] = {eOut.getWritePointer (0, start), eOut.getWritePointer (1, start)};
            voice.ensPre->compute (count, ensembleInput, e);

            voice.ensPreOutNonSilent = voice.ensPreOutNonSilent || blocksDiffer (e[0], a[0], count);
            voice.ensPreLastSample = e[1][count - 1];
            filterInput = e[0];
        }

        float* bOut = voiceBOut[(size_t)i].getWritePointer (0, start);
        float* b[] = {bOut};
        float* bIn[] = {filterInput, a[2], a[3], globalOutputs[0], globalOutputs[1]};
        voice.voiceB->compute (count, bIn, b);

        const auto range = juce::FloatVectorOperations::findMinAndMax (bOut, count);
        voice.peak = std::max ({voice.peak, -range.getStart(), range.getEnd()});

        mixVoiceIntoSum (voice, bOut, start, count);
    }
}

void VantorelAudioProcessor::endVoiceBlock()
{
    for (int i = 0; i < numVoices; ++i)
    {
        // The voices with activeThisBlock.
        if ((renderedVoices & (1u << i)) == 0)
            continue;

        auto& voice = *getVantoVoice (i);

        if (voice.ensPreRunning)
        {
            voice.ensPreTail.tailLevel = voice.ensPreLastSample;
            voice.ensPreTail.nonSilent = voice.ensPreOutNonSilent;
        }

        if (isGated (voice) || ! (voice.peak < silenceThreshold))
        {
            voice.silentBlocks = 0;
        }
        else if (++voice.silentBlocks >= 3)
        {
            voice.idle = true;
        }
    }
}
