#pragma once

#include "core/FaustPathWalker.h"
#include "core/StageTail.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// The one sound of the synthesiser container; it applies to every note.
class VantoSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// One voice slot: its three modules, their per-voice zones and the voice
// engine's state. The container only holds the voices; the processor drives
// and renders them itself, so the container's note and render calls do nothing.
class VantoVoice : public juce::SynthesiserVoice
{
public:
    VantoVoice();
    ~VantoVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override {}
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    using juce::SynthesiserVoice::renderNextBlock;

    // Declares the three modules' controls to the walkers and collects the
    // voice's "freq", "gain" and "gate" zones from them.
    void bindZones (FaustPathWalker& walkerA, FaustPathWalker& walkerE, FaustPathWalker& walkerB);

    std::unique_ptr<dsp> voiceA, ensPre, voiceB;
    std::vector<float*> freqZones, gainZones, gateZones;

    // The ensemble before the filter runs by the stage rule, decided once per
    // block; the per-block fields below gather what the decision needs next.
    StageTail ensPreTail;

    float gainL = 1.0f, gainR = 1.0f;
    float rampStartL = 1.0f, rampStartR = 1.0f;
    float rampTargetL = 1.0f, rampTargetR = 1.0f;
    int rampStep = 0;
    int rampLength = 0;
    bool choking = false;

    int note = -1;
    int channel = -1;
    // Stamps only grow, so they are 64 bits wide: a 32-bit counter would
    // wrap after long sessions and break the oldest-voice order.
    int64_t noteOnStamp = 0;
    int64_t releaseStamp = 0;
    float baseFreq = 440.0f;
    float detuneCents = 0.0f;
    float pan = 0.0f;
    int unisonIndex = 0;
    int unisonCount = 1;
    bool idle = false;
    int silentBlocks = 0;

    bool activeThisBlock = false;
    float peak = 0.0f;
    bool ensPreDecided = false, ensPreRunning = false, ensPreOutNonSilent = false;
    float ensPreLastSample = 0.0f;
};
