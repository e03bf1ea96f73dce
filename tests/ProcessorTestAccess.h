#pragma once

// Test access to the processor's engine and small instrumented modules that
// stand in for the generated ones, so the engine's rules can be checked with
// signals and call counts the test chooses.

#include "core/VantorelAudioProcessor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// An instrumented module: fixed channel counts, optional per-voice controls,
// a body the test writes, and a record of every compute call.
class StubModule : public dsp
{
public:
    using Body = std::function<void (StubModule&, int, float**, float**)>;

    struct Call
    {
        int count = 0;
        float gate = 0.0f;
        std::vector<const float*> inputs;
        std::vector<float> firstInputs; // inputs[c][0]
    };

    StubModule (int inputs, int outputs, bool voiceControls = false, Body bodyToUse = {})
        : numIns (inputs)
        , numOuts (outputs)
        , hasVoiceControls (voiceControls)
        , body (std::move (bodyToUse))
    {
    }

    int getNumInputs() override { return numIns; }
    int getNumOutputs() override { return numOuts; }
    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Stub");
        if (hasVoiceControls)
        {
            ui->addHorizontalSlider ("freq", &freq, 440.0f, 0.0f, 20000.0f, 0.0f);
            ui->addHorizontalSlider ("gain", &gain, 1.0f, 0.0f, 1.0f, 0.0f);
            ui->addButton ("gate", &gate);
        }
        ui->closeBox();
    }
    int getSampleRate() override { return sampleRate; }
    void init (int rate) override { sampleRate = rate; }
    void instanceInit (int rate) override { sampleRate = rate; }
    void instanceConstants (int rate) override { sampleRate = rate; }
    void instanceResetUserInterface() override {}
    void instanceClear() override {}
    dsp* clone() override { return new StubModule (*this); }
    void metadata (Meta*) override {}

    void compute (int count, float** inputs, float** outputs) override
    {
        Call call{count, gate, {}, {}};
        for (int c = 0; c < numIns; ++c)
        {
            call.inputs.push_back (inputs[c]);
            call.firstInputs.push_back (inputs[c][0]);
        }
        calls.push_back (std::move (call));

        if (body)
        {
            body (*this, count, inputs, outputs);
            return;
        }

        // Default: each output is a constant level (0 unless set).
        for (int c = 0; c < numOuts; ++c)
            for (int i = 0; i < count; ++i)
                outputs[c][i] = c < (int)levels.size() ? levels[(size_t)c] : 0.0f;
    }

    int numIns, numOuts;
    bool hasVoiceControls;
    Body body;
    int sampleRate = 0;
    float freq = 440.0f, gain = 1.0f, gate = 0.0f;
    std::vector<float> levels;
    std::vector<Call> calls;
};

// Passes input c to output c and writes `levels[c]` to outputs past the inputs.
inline StubModule::Body passThrough (float gainFactor = 1.0f)
{
    return [gainFactor] (StubModule& self, int count, float** inputs, float** outputs)
    {
        for (int c = 0; c < self.numOuts; ++c)
            for (int i = 0; i < count; ++i)
                outputs[c][i] = c < self.numIns ? inputs[c][i] * gainFactor
                                                : (c < (int)self.levels.size() ? self.levels[(size_t)c] : 0.0f);
    };
}

//==============================================================================
struct ProcessorTestAccess
{
    using P = VantorelAudioProcessor;

    static juce::AudioBuffer<float>& voiceSum (P& p) { return p.voiceSum; }
    static juce::AudioBuffer<float>& voiceAOut (P& p, int i) { return p.voiceAOut[(size_t)i]; }
    static juce::AudioBuffer<float>& ensPreOut (P& p, int i) { return p.ensPreOut[(size_t)i]; }
    static void mixVoiceIntoSum (P& p, VantoVoice& v, const float* src, int start, int count)
    {
        p.mixVoiceIntoSum (v, src, start, count);
    }
    static const std::vector<float*>& bpmZones (P& p) { return p.bpmZones; }
    static std::atomic<float>& hostBpm (P& p) { return p.hostBpm; }
    static int& noteOnCounter (P& p) { return p.noteOnCounter; }
    static float* noteOnCountZone (P& p) { return p.noteOnCountZone; }
    static float* keysHeldZone (P& p) { return p.keysHeldZone; }
    static StageTail& tail (P& p, const std::string& stage)
    {
        return stage == "ensPost" ? p.ensPostTail : stage == "chorus" ? p.chorusTail : p.nebulaTail;
    }

    // Replaces a processor-level module by name ("globals", "ensPost",
    // "chorusVib", "nebulaTape", "nebulaTape96", "nebulaSpring",
    // "nebulaMix", "master"); the replaced module is handed back so that the
    // zones the parameters still write stay valid.
    static std::unique_ptr<dsp> swapModule (P& p, const std::string& name, std::unique_ptr<dsp> replacement)
    {
        auto& slot = name == "globals"        ? p.globals
                     : name == "ensPost"      ? p.ensPost
                     : name == "chorusVib"    ? p.chorusVib
                     : name == "nebulaTape"   ? p.nebulaTape
                     : name == "nebulaTape96" ? p.nebulaTape96
                     : name == "nebulaSpring" ? p.nebulaSpring
                     : name == "nebulaMix"    ? p.nebulaMix
                                              : p.master;
        std::swap (slot, replacement);
        return replacement;
    }
};

//==============================================================================
// A prepared processor whose modules the test may replace by stubs; the
// replaced modules are kept alive because parameter pushes still write into them.
class StubbedProcessor
{
public:
    explicit StubbedProcessor (double rate = 48000.0, int block = 512)
    {
        processor.setPlayConfigDetails (0, 2, rate, block);
        processor.prepareToPlay (rate, block);
    }

    VantoVoice& voice (int i) { return *processor.getVantoVoice (i); }

    // Gives voice i three stubs (voiceA 2→4, ensPre 1→2, voiceB 5→1).
    struct VoiceStubs
    {
        StubModule *a, *e, *b;
    };

    VoiceStubs stubVoice (int i, StubModule::Body a = {}, StubModule::Body e = {}, StubModule::Body b = {})
    {
        auto newE = std::make_unique<StubModule> (1, 2, false, std::move (e));
        auto* ensemble = newE.get();
        kept.push_back (std::exchange (voice (i).ensPre, std::move (newE)));

        auto stubs = stubVoiceAroundEnsemble (i, std::move (a), std::move (b));
        stubs.e = ensemble;
        return stubs;
    }

    // Gives voice i stubs for voiceA and voiceB only, around the ensemble it
    // has; `e` of the result is null.
    VoiceStubs stubVoiceAroundEnsemble (int i, StubModule::Body a = {}, StubModule::Body b = {})
    {
        auto& v = voice (i);
        auto newA = std::make_unique<StubModule> (2, 4, true, std::move (a));
        auto newB = std::make_unique<StubModule> (5, 1, true, std::move (b));
        VoiceStubs stubs{newA.get(), nullptr, newB.get()};

        kept.push_back (std::exchange (v.voiceA, std::move (newA)));
        kept.push_back (std::exchange (v.voiceB, std::move (newB)));

        FaustPathWalker wA, wE, wB;
        v.bindZones (wA, wE, wB);
        return stubs;
    }

    StubModule* stubModule (const std::string& name, int inputs, int outputs, StubModule::Body body = {})
    {
        auto stub = std::make_unique<StubModule> (inputs, outputs, false, std::move (body));
        auto* raw = stub.get();
        kept.push_back (ProcessorTestAccess::swapModule (processor, name, std::move (stub)));
        return raw;
    }

    void setParameter (const juce::String& path, float value)
    {
        auto* parameter = processor.getParameterState().getParameter (path);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Processes one block of `samples` with the given events; returns the output.
    juce::AudioBuffer<float>& process (int samples, const juce::MidiBuffer& events = {})
    {
        output.setSize (2, samples, false, false, true);
        juce::MidiBuffer midi (events);
        processor.processBlock (output, midi);
        return output;
    }

    VantorelAudioProcessor processor;
    juce::AudioBuffer<float> output;
    std::vector<std::unique_ptr<dsp>> kept;
};

inline juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer midi;
    for (const auto& [message, position] : list)
        midi.addEvent (message, position);
    return midi;
}
