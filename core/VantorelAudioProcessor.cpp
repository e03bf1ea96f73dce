/*
 * Builds the processor's modules and voices, then derives one host parameter per distinct control
 * path. Each parameter is bound to every zone declared under that path. `buildParameterLayout`
 * runs inside the `parameters` member's initialiser. By then the modules, `synth`, `bindings`,
 * `paramSpecs` and the zone pointers, all declared before it, already exist and are filled in. The
 * constructor body then looks up the parameters it reads directly, loads the factory preset,
 * builds the gain ramp and writes the version log. `prepareToPlay` initialises every module at the
 * host's rate and resets the state of each voice and effect stage. The preset identity is shared
 * across threads through `presetLock` and a revision counter.
 */
#include "core/VantorelAudioProcessor.h"

#include "core/LogFolder.h"
#include "dsp/VantoModules.h"

#include <cmath>

namespace
{
// The log line's fixed prefix; `openDspVersionLog` appends the parameter count to it.
const juce::String processSetLine =
    "[DSP VERSION] process set: globals + 8 x (voiceA, ensPre, voiceB) + ensPost, chorusVib, "
    "nebulaTape/nebulaTape96, nebulaSpring, nebulaMix, master; ";

// A range whose start equals its end (a menu with a single entry) would make
// the framework divide by zero when normalising: it maps every value to 0
// and back to its single value instead.
juce::NormalisableRange<float> makeRange (float min, float max, float interval)
{
    if (max > min)
        return {min, max, interval};

    // The conversion functions map every normalised value to the range's start and every value to
    // 0, so a single-entry menu never divides by its zero width.
    juce::NormalisableRange<float> range (
        0.0f, 1.0f, [] (float start, float, float) { return start; }, [] (float, float, float) { return 0.0f; },
        [] (float start, float, float) { return start; });
    range.start = min;
    range.end = min;
    range.interval = interval;
    return range;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const FaustControl& control)
{
    const juce::ParameterID id (control.path, 1);

    if (control.isButton)
        return std::make_unique<juce::AudioParameterBool> (id, control.path, control.init >= 0.5f);

    // Steps of 1 or more are kept as the interval. Finer steps give a continuous parameter: step
    // 0.01 gives interval 0, while step 1 gives whole numbers.
    const auto interval = control.step >= 1.0f ? control.step : 0.0f;
    return std::make_unique<juce::AudioParameterFloat> (id, control.path,
                                                        makeRange (control.min, control.max, interval), control.init);
}

int roundHalfAwayFromZero (double value)
{
    return (int)std::round (value);
}
} // namespace

//==============================================================================
VantorelAudioProcessor::VantorelAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Vantorel", buildParameterLayout())
    , currentPreset{"Init", "Korrimath", "init", false}
{
    // `getParameter` gives null for an ID that is not in the layout; the readers use a fallback
    // value in that case.
    auto find = [this] (const char* path) { return parameters.getParameter (path); };
    // The parameter pointers are looked up only after the `parameters` member, and so the layout,
    // exists.
    playModeParam = find ("/Vantorel/Play/Mode");
    uniDetuneParam = find ("/Vantorel/Play/Uni_Detune");
    uniSpreadParam = find ("/Vantorel/Play/Uni_Spread");
    ensPositionParam = find ("/Vantorel/Ensemble/Position");
    chorusOnParam = find ("/Vantorel/Chorus/On");
    nebulaOnParam = find ("/Vantorel/Nebula/On");
    bindParameterValues();

    presetSchema = makePresetSchema (paramSpecs);
    loadFactoryInitPreset();

    // Builds the ramp at its default length of 240 samples; `prepareToPlay` rebuilds it for the
    // actual sample rate.
    setGainRampLength (rampLength);
    openDspVersionLog();
}

VantorelAudioProcessor::~VantorelAudioProcessor() = default;

//==============================================================================
void VantorelAudioProcessor::createDspModules()
{
    globals = vanto::makeModule<VantoGlobalsDSP>();
    ensPost = vanto::makeModule<VantoEnsPostDSP>();
    chorusVib = vanto::makeModule<VantoChorusVibDSP>();
    nebulaTape = vanto::makeModule<VantoNebulaTapeDSP>();
    nebulaTape96 = vanto::makeModule<VantoNebulaTape96DSP>();
    nebulaSpring = vanto::makeModule<VantoNebulaSpringDSP>();
    nebulaMix = vanto::makeModule<VantoNebulaMixDSP>();
    master = vanto::makeModule<VantoMasterDSP>();

    // Clearing first leaves exactly one sound and `numVoices` voices.
    synth.clearVoices();
    synth.clearSounds();
    synth.addSound (new VantoSound());

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new VantoVoice());

    // Both tape modules are reset here, though `prepareToPlay` initialises only one of them.
    for (auto* module : {globals.get(), ensPost.get(), chorusVib.get(), nebulaTape.get(), nebulaTape96.get(),
                         nebulaSpring.get(), nebulaMix.get(), master.get()})
        module->instanceResetUserInterface();

    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = getVantoVoice (i);
        voice->voiceA->instanceResetUserInterface();
        voice->ensPre->instanceResetUserInterface();
        voice->voiceB->instanceResetUserInterface();
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout VantorelAudioProcessor::buildParameterLayout()
{
    createDspModules();

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::map<std::string, size_t> bindingIndex;

    // Every voice declares the same control paths. The first voice's declarations create the
    // parameters, and the later voices only add their zones to them.
    for (int i = 0; i < numVoices; ++i)
    {
        FaustPathWalker walkerA, walkerE, walkerB;
        getVantoVoice (i)->bindZones (walkerA, walkerE, walkerB);

        for (auto* walker : {&walkerA, &walkerE, &walkerB})
            createParametersFromWidgets (*walker, layout, bindingIndex);
    }

    // Returns the zone of the last hidden control with that path, or null when there is none.
    auto hiddenZone = [] (const FaustPathWalker& walker, const std::string& path)
    {
        float* zone = nullptr;
        for (const auto& hidden : walker.hiddenControls)
            if (hidden.path == path)
                zone = hidden.zone;
        return zone;
    };

    {
        FaustPathWalker walker;
        globals->buildUserInterface (&walker);
        createParametersFromWidgets (walker, layout, bindingIndex);
        noteOnCountZone = hiddenZone (walker, "/Vantorel/Host/Note_On_Count");
        keysHeldZone = hiddenZone (walker, "/Vantorel/Host/Keys_Held");
    }

    for (auto* module :
         {ensPost.get(), chorusVib.get(), nebulaTape.get(), nebulaTape96.get(), nebulaSpring.get(), nebulaMix.get()})
    {
        FaustPathWalker walker;
        module->buildUserInterface (&walker);
        createParametersFromWidgets (walker, layout, bindingIndex);
    }

    {
        FaustPathWalker walker;
        master->buildUserInterface (&walker);
        createParametersFromWidgets (walker, layout, bindingIndex);
        metaVersionZone = hiddenZone (walker, "/Vantorel/Meta/Version");
    }

    // Copies the zones bound to the BPM path so the tempo can be written to them directly.
    if (auto it = bindingIndex.find ("/Vantorel/Master/BPM"); it != bindingIndex.end())
        bpmZones = bindings[it->second].zones;

    return layout;
}

void VantorelAudioProcessor::createParametersFromWidgets (const FaustPathWalker& walker,
                                                          juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                                          std::map<std::string, size_t>& bindingIndex)
{
    for (const auto& control : walker.controls)
    {
        // Because of this, a binding's index matches the order in which its parameter was added to
        // the layout.
        if (auto it = bindingIndex.find (control.path); it != bindingIndex.end())
        {
            // A later declaration of a known path only adds its zone; its
            // range is not compared with the first one.
            bindings[it->second].zones.push_back (control.zone);
            continue;
        }

        bindingIndex.emplace (control.path, bindings.size());
        bindings.push_back ({control.path, {control.zone}});
        paramSpecs.push_back ({control.path, control.init, control.min, control.max});
        layout.add (makeParameter (control));
    }
}

// The cast holds because `createDspModules` only ever adds `VantoVoice` objects.
VantoVoice* VantorelAudioProcessor::getVantoVoice (int index) const
{
    // Synthesiser::getVoice takes the container's lock for the lookup.
    return static_cast<VantoVoice*> (synth.getVoice (index));
}

//==============================================================================
void VantorelAudioProcessor::openDspVersionLog()
{
    const auto folder = openPrivateLogFolder();

    // An empty folder means no log folder could be opened, so no logger is created.
    if (folder == juce::File())
        return;

    dspLogger =
        std::make_unique<juce::FileLogger> (folder.getChildFile ("dsp_version.log"), "Vantorel DSP version proof");

    // -1 marks a master module that declares no version control.
    const int version = metaVersionZone != nullptr ? roundHalfAwayFromZero (*metaVersionZone) : -1;

    if (version >= 0)
        dspLogger->logMessage ("[DSP VERSION] Meta/Version = " + juce::String (version) + " (" +
                               formatDspVersion (version) + ")");
    else
        dspLogger->logMessage ("[DSP VERSION] Meta/Version NOT PRESENT in the compiled master class");

    dspLogger->logMessage (processSetLine + juce::String ((int)bindings.size()) + " APVTS params");
}

//==============================================================================
bool VantorelAudioProcessor::isGated (const VantoVoice& voice)
{
    // Only the first gate zone is read; `releaseAllVoices` writes all of them.
    return ! voice.gateZones.empty() && *voice.gateZones.front() >= 0.5f;
}

void VantorelAudioProcessor::releaseAllVoices()
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = getVantoVoice (i);

        // Only a voice that was still gated gets a new release stamp, taken from the processor's
        // increasing counter.
        if (isGated (*voice))
            voice->releaseStamp = ++releaseStamp;

        for (auto* zone : voice->gateZones)
            *zone = 0.0f;

        voice->note = -1;
        voice->channel = -1;
    }
}

void VantorelAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    useTape96 = sampleRate >= 88200.0;
    // The ramp is 5 ms long: 48000 Hz gives 240 samples and 44100 Hz gives 221 (220.5 rounded away
    // from zero).
    setGainRampLength (roundHalfAwayFromZero (sampleRate * 0.005));
    // These return to the -1 they start with, as `lastPlayMode` does below.
    lastUniDetune = -1.0f;
    lastUniSpread = -1.0f;

    const auto rate = (int)sampleRate;
    // Only one tape module is initialised: the 96 kHz variant at 88200 Hz and above, and the other
    // one below that.
    for (auto* module :
         {globals.get(), ensPost.get(), chorusVib.get(), useTape96 ? nebulaTape96.get() : nebulaTape.get(),
          nebulaSpring.get(), nebulaMix.get(), master.get()})
        module->init (rate);

    // Exactly the announced block size; a longer block later grows them.
    sizeWorkBuffers (
        [] (juce::AudioBuffer<float>& buffer, int channels, int samples)
        {
            // A buffer is resized only when its shape differs; `jmax` turns a negative block size
            // into zero.
            if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
                buffer.setSize (channels, samples);
        },
        juce::jmax (0, maximumBlockSize));

    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = getVantoVoice (i);
        voice->voiceA->init (rate);
        voice->ensPre->init (rate);
        voice->voiceB->init (rate);

        voice->ensPreTail = {};
        voice->gainL = voice->gainR = 1.0f;
        voice->rampStartL = voice->rampStartR = 1.0f;
        voice->rampTargetL = voice->rampTargetR = 1.0f;
        voice->rampStep = 0;
        voice->rampLength = 0;
        voice->choking = false;
        voice->detuneCents = 0.0f;
        voice->pan = 0.0f;
        voice->unisonIndex = 0;
        voice->unisonCount = 1;
        voice->idle = false;
        voice->silentBlocks = 0;
    }

    ensPostTail = chorusTail = nebulaTail = {};

    // Runs after the per-voice reset, so it sees the gate values left over from before.
    releaseAllVoices();

    heldNotes.clear();
    // Room for every key on each of the 16 channels, matching the 16 by 128 shape of `keysDown`.
    heldNotes.reserve (128 * 16);
    for (auto& channelKeys : keysDown)
        channelKeys.fill (false);
    keysHeld = 0;
    if (keysHeldZone != nullptr)
        *keysHeldZone = 0.0f;

    lastPlayMode = -1;
}

bool VantorelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts stereo output only, with the input bus disabled.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainInputChannelSet().isDisabled();
}

//==============================================================================
PresetInfo VantorelAudioProcessor::getCurrentPresetInfo() const
{
    const juce::ScopedLock lock (presetLock);
    return currentPreset;
}

void VantorelAudioProcessor::setCurrentPresetInfo (PresetInfo info)
{
    // The limiting runs before the lock is taken, so the lock is held only for the swaps.
    info = limitPresetIdentity (std::move (info));
    {
        const juce::ScopedLock lock (presetLock);
        // The swaps move the old strings into `info`, which is destroyed after the lock is
        // released.
        std::swap (currentPreset.name, info.name);
        std::swap (currentPreset.author, info.author);
        std::swap (currentPreset.tags, info.tags);
        currentPreset.modified = info.modified;
        std::swap (currentPreset.file, info.file);
    }

    // The revision is raised outside the lock; `markPresetModified` leaves it unchanged.
    presetRevision.fetch_add (1);
}

void VantorelAudioProcessor::markPresetModified()
{
    const juce::ScopedLock lock (presetLock);
    currentPreset.modified = true;
}
