#pragma once

#include "core/FaustPathWalker.h"
#include "core/HeldNote.h"
#include "core/ParamTypes.h"
#include "core/StageTail.h"
#include "core/VantoVoice.h"
#include "presets/PresetIdentity.h"
#include "presets/PresetSchema.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The plug-in's audio processor: owns every DSP module, the eight voices, the
// host parameters derived from the modules' control paths, the current preset
// identity, the audio work buffers and the DSP version log.
struct EmbeddedResourceTable;

class VantorelAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numVoices = 8;

    VantorelAudioProcessor();
    ~VantorelAudioProcessor() override;

    const juce::String getName() const override { return "Vantorel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // The engine alone has no editor; the plug-in's processor adds it.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The current preset identity, guarded by presetLock (message thread only).
    PresetInfo getCurrentPresetInfo() const;
    void setCurrentPresetInfo (PresetInfo info);
    // Notes that the settings no longer match the current preset. The
    // revision stays: the page that made the change shows it already, and
    // takes the flag with the next preset state.
    void markPresetModified();

    // Builds the raised-cosine gain ramp of n samples (at least one).
    void setGainRampLength (int n);
    // Releases every voice: gated voices get a release stamp, all gates close.
    void releaseAllVoices();

    //==============================================================================
    // Presets and host state (core/HostState.cpp)

    // Sets every parameter whose ID the map holds (no change gestures).
    void applyParameterValues (const ParamValueMap& values);
    // The current value of every parameter in its own range.
    ParamValueMap getCurrentParameterValues() const;
    const PresetSchema& getPresetSchema() const { return *presetSchema; }
    // Applies the embedded Init preset to the parameters, when the table holds
    // one that parses; the identity is left alone and nothing is logged.
    void loadFactoryInitPreset();
    void loadFactoryInitPreset (const EmbeddedResourceTable& resources);
    // The master module's build number, or -1 when it has none.
    int getDspBuildNumber() const;
    //==============================================================================

    VantoVoice* getVantoVoice (int index) const;
    float getHostBpm() const { return hostBpm.load (std::memory_order_relaxed); }

    const std::vector<ParamBinding>& getBindings() const { return bindings; }
    const std::vector<ParamSpec>& getParamSpecs() const { return paramSpecs; }
    juce::AudioProcessorValueTreeState& getParameterState() { return parameters; }
    const float* getMetaVersionZone() const { return metaVersionZone; }
    int getPresetRevision() const { return presetRevision.load(); }
    bool isUsingTape96() const { return useTape96; }
    int getGainRampLength() const { return rampLength; }
    const std::vector<float>& getGainRampTable() const { return rampTable; }
    const std::vector<HeldNote>& getHeldNotes() const { return heldNotes; }
    int getKeysHeld() const { return keysHeld; }

    //==========================================================================
    // Voice engine (core/VoiceEngine.cpp): MIDI into voice settings in the
    // four play modes. Audio thread, except releaseAllVoices from activation.
    enum PlayMode
    {
        poly1 = 0,
        poly2 = 1,
        unison = 2,
        solo = 3
    };

    void handleMidiMessage (const juce::MidiMessage& message);
    int getPlayMode() const;
    float getUnisonDetune() const;
    float getUnisonSpread() const;

    //==========================================================================
    // Voice rendering (core/VoiceRendering.cpp).
    // Sets a voice's gain targets: at once for an idle voice, else over the ramp.
    void setVoiceGains (VantoVoice& voice, float left, float right);
    // True when the two blocks differ by more than the silence threshold anywhere.
    static bool blocksDiffer (const float* a, const float* b, int count);
    // Below this level a signal counts as silent.
    static constexpr float silenceThreshold = StageTail::silenceThreshold;

private:
    friend struct ProcessorTestAccess;

    //==========================================================================
    // Voice engine (core/VoiceEngine.cpp)
    void handleMidiEvent (const juce::uint8* data, int size);
    void polyNoteOn (int channel, int note, float velocity, bool choke);
    void reassignUnisonVoices();
    void applyUnison (VantoVoice& voice);
    void soloNoteOn (int channel, int note, float velocity);
    void soloNoteOff (int channel, int note);
    void forgetAllKeys();
    // A parameter's value in its own range (clamped and snapped), or the
    // fallback when the modules do not declare it.
    static float readParameter (const juce::RangedAudioParameter* parameter, float fallback);
    // The same rounded to the nearest whole number (menus and selectors).
    static int readChoice (const juce::RangedAudioParameter* parameter);

    //==========================================================================
    // Voice rendering (core/VoiceRendering.cpp)
    void renderVoices (int start, int count, int ensemblePosition);
    void mixVoiceIntoSum (VantoVoice& voice, const float* source, int start, int count);
    void startVoiceBlock();
    void endVoiceBlock();

    //==========================================================================
    // Block processing (core/BlockProcessing.cpp)
    void bindParameterValues();
    void pushParameters();
    void takeHostTempo();
    void followPlayMode();
    void followUnisonSettings();
    // Sizes every work buffer to its module's channel count with sizer.
    void sizeWorkBuffers (void (*sizer) (juce::AudioBuffer<float>&, int channels, int samples), int samples);
    void runPostChain (juce::AudioBuffer<float>& output, int numSamples, int ensemblePosition, bool chorusOn,
                       bool nebulaOn);
    static void runEffectStage (dsp& module, StageTail& tail, juce::AudioBuffer<float>& outputs, float** pair,
                                int numSamples);
    static bool readSwitch (const juce::RangedAudioParameter* parameter);
    // The raw value of each binding's parameter, in binding order.
    std::vector<std::atomic<float>*> bindingValues;

private:
    void createDspModules();
    juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
    void createParametersFromWidgets (const FaustPathWalker& walker,
                                      juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                      std::map<std::string, size_t>& bindingIndex);
    void openDspVersionLog();
    static bool isGated (const VantoVoice& voice);

    // Written by the audio thread, read by the editor: relaxed atomic.
    std::atomic<float> hostBpm{120.0f};

    std::unique_ptr<dsp> globals, ensPost, chorusVib, nebulaTape, nebulaTape96, nebulaSpring, nebulaMix, master;

    juce::Synthesiser synth;

    std::vector<ParamBinding> bindings;
    std::vector<ParamSpec> paramSpecs;
    std::vector<float*> bpmZones;
    float* noteOnCountZone = nullptr;
    int noteOnCounter = 0;
    float* keysHeldZone = nullptr;
    std::array<std::array<bool, 128>, 16> keysDown{};
    int keysHeld = 0;
    float* metaVersionZone = nullptr;

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<PresetSchema> presetSchema;

    std::atomic<int> presetRevision{0};
    juce::CriticalSection presetLock;
    PresetInfo currentPreset;

    juce::RangedAudioParameter* playModeParam = nullptr;
    juce::RangedAudioParameter* uniDetuneParam = nullptr;
    juce::RangedAudioParameter* uniSpreadParam = nullptr;
    juce::RangedAudioParameter* ensPositionParam = nullptr;
    juce::RangedAudioParameter* chorusOnParam = nullptr;
    juce::RangedAudioParameter* nebulaOnParam = nullptr;

    std::vector<HeldNote> heldNotes;
    int lastPlayMode = -1;
    // Both stamps only grow: 64 bits never wrap.
    int64_t noteOnStamp = 0;
    int64_t releaseStamp = 0;
    float lastUniDetune = -1.0f, lastUniSpread = -1.0f;
    int rampLength = 240;
    std::vector<float> rampTable;
    bool useTape96 = false;

    StageTail ensPostTail, chorusTail, nebulaTail;

    // Bit i set: voice i was rendered in the current (or last) block, so its
    // per-block fields differ from their start-of-block values.
    uint32_t renderedVoices = 0;

    juce::AudioBuffer<float> globalsOut;
    std::array<juce::AudioBuffer<float>, numVoices> voiceAOut, ensPreOut, voiceBOut;
    juce::AudioBuffer<float> voiceSum;
    juce::AudioBuffer<float> ensPostOut, chorusOut, tapeOut, springOut;
    juce::AudioBuffer<float> mixOut;

    std::unique_ptr<juce::FileLogger> dspLogger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};
