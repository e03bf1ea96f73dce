// vantorel-bench: what the engine costs at 48 kHz in 512-sample blocks.
//
// Renders through the processor: idle, one note, eight held notes in each
// play mode, eight notes with each post stage and with every post stage on;
// prints the real-time factor, the cost per voice and per stage, and how much
// of the time the processor spends outside the modules. Then one full preset
// scan, the restore of the largest host states, and each of the eleven module classes alone through the module
// interface.
//
// First, the same eight held notes through the peer polysynth synthv1 (its
// LV2 plug-in at its default settings) and through Vantorel (Init settings),
// in alternating rounds so both see the same machine, and the ratio of their
// real-time factors. Pin the run to one core for steady figures:
//   taskset -c 2 vantorel-bench
//
// vantorel-bench [seconds of audio per figure] [part of a scenario's name]:
// with a name, only the matching figures run (to profile one of them);
// "peer" names the comparison.

#include "PeerSynth.h"
#include "PresetScanBench.h"
#include "StateRestoreBench.h"
#include "core/VantorelAudioProcessor.h"
#include "dsp/VantoModules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / rate;
constexpr double minimumWarmUp = 0.25; // seconds of work before the rounds
constexpr double minimumRound = 0.05;  // seconds of work per round

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Time spent inside the modules' compute, summed over every timed module,
// and the number of timed calls (each costs two clock reads, taken off the
// processor's share below).
double moduleSeconds = 0.0;
long timedCalls = 0;

// The cost of one timed call's clock reads.
double clockOverhead()
{
    constexpr int reads = 1000000;
    double sink = 0.0;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i)
    {
        const auto a = Clock::now();
        sink += std::chrono::duration<double> (Clock::now() - a).count();
    }
    const auto total = std::chrono::duration<double> (Clock::now() - start).count();
    return sink >= 0.0 ? total / reads : 0.0;
}

// Forwards to a module and adds the time of its compute to moduleSeconds.
class TimedModule : public dsp
{
public:
    explicit TimedModule (std::unique_ptr<dsp> moduleToTime)
        : inner (std::move (moduleToTime))
    {
    }

    int getNumInputs() override { return inner->getNumInputs(); }
    int getNumOutputs() override { return inner->getNumOutputs(); }
    void buildUserInterface (UI* ui) override { inner->buildUserInterface (ui); }
    int getSampleRate() override { return inner->getSampleRate(); }
    void init (int sr) override { inner->init (sr); }
    void instanceInit (int sr) override { inner->instanceInit (sr); }
    void instanceConstants (int sr) override { inner->instanceConstants (sr); }
    void instanceResetUserInterface() override { inner->instanceResetUserInterface(); }
    void instanceClear() override { inner->instanceClear(); }
    dsp* clone() override { return new TimedModule (std::unique_ptr<dsp> (inner->clone())); }
    void metadata (Meta* m) override { inner->metadata (m); }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        const auto start = Clock::now();
        inner->compute (count, inputs, outputs);
        moduleSeconds += std::chrono::duration<double> (Clock::now() - start).count();
        ++timedCalls;
    }

private:
    std::unique_ptr<dsp> inner;
};
} // namespace

// The processor's modules, reached to wrap them in timers.
struct ProcessorTestAccess
{
    static void timeEveryModule (VantorelAudioProcessor& p)
    {
        for (auto* slot : {&p.globals, &p.ensPost, &p.chorusVib, &p.nebulaTape, &p.nebulaTape96, &p.nebulaSpring,
                           &p.nebulaMix, &p.master})
            *slot = std::make_unique<TimedModule> (std::move (*slot));

        for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
        {
            auto* voice = p.getVantoVoice (i);
            for (auto* slot : {&voice->voiceA, &voice->ensPre, &voice->voiceB})
                *slot = std::make_unique<TimedModule> (std::move (*slot));
        }
    }
};

namespace
{
struct Scenario
{
    std::string name;
    int mode = 0;
    int notes = 0;
    std::map<std::string, float> settings; // parameter values in their own range
    double sampleRate = rate;
};

struct Result
{
    double secondsPerBlock = 0.0;
    double moduleShare = 0.0;
    double processorShare = 0.0;
};

// The held notes of every scenario: C3 upwards in minor thirds, velocity 100.
juce::MidiBuffer heldNotes (int notes)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < notes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * i, (juce::uint8)100), 0);
    return midi;
}

// A processor prepared for the scenario, its settings applied.
std::unique_ptr<VantorelAudioProcessor> prepare (const Scenario& scenario, bool timed)
{
    auto processor = std::make_unique<VantorelAudioProcessor>();
    if (timed)
        ProcessorTestAccess::timeEveryModule (*processor);
    processor->setPlayConfigDetails (0, 2, scenario.sampleRate, blockSize);
    processor->prepareToPlay (scenario.sampleRate, blockSize);

    auto set = [&] (const juce::String& path, float value)
    {
        if (auto* parameter = processor->getParameterState().getParameter (path))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set ("/Vantorel/Play/Mode", (float)scenario.mode);
    for (const auto& [path, value] : scenario.settings)
        set (path, value);
    return processor;
}

// Runs blocks for the first second of audio (voices not playing go idle,
// stages settle) and at least a quarter second of work, so the core has
// reached its clock before a cheap scenario is timed. The notes go in with
// the first block; a synth that leaves its MIDI buffer alone gets them once.
void warmUp (juce::AudioProcessor& synth, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double sampleRate)
{
    const int blocks = (int)(sampleRate / blockSize);
    const auto start = Clock::now();
    for (int b = 0; b < blocks || secondsSince (start) < minimumWarmUp; ++b)
    {
        synth.processBlock (buffer, midi);
        midi.clear();
    }
}

Result run (const Scenario& scenario, double audioSeconds, double overheadPerCall)
{
    auto owned = prepare (scenario, true);
    auto& processor = *owned;
    const double scenarioBlockSeconds = blockSize / scenario.sampleRate;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi = heldNotes (scenario.notes);
    warmUp (processor, buffer, midi, scenario.sampleRate);

    // The machine is shared: the fastest of five rounds is the figure. A
    // round lasts at least minimumRound, so a cheap scenario is timed over
    // enough blocks too.
    const int blocks = std::max (1, (int)(audioSeconds / 5.0 / scenarioBlockSeconds));
    Result best{1.0e9, 0.0, 0.0};
    for (int round = 0; round < 5; ++round)
    {
        moduleSeconds = 0.0;
        timedCalls = 0;
        const auto start = Clock::now();
        int done = 0;
        for (; done < blocks || secondsSince (start) < minimumRound; ++done)
            processor.processBlock (buffer, midi);
        const auto measured = secondsSince (start);
        const auto total = std::max (moduleSeconds, measured - (double)timedCalls * overheadPerCall);

        if (total / done < best.secondsPerBlock)
            best = {total / done, moduleSeconds / total, 1.0 - moduleSeconds / total};
    }
    return best;
}

void printScenario (const Scenario& scenario, const Result& result)
{
    std::printf ("%-44s %10.2f us/block %10.1fx real time   modules %5.1f %%, processor %5.1f %%\n",
                 scenario.name.c_str(), result.secondsPerBlock * 1e6,
                 blockSize / scenario.sampleRate / result.secondsPerBlock, 100.0 * result.moduleShare,
                 100.0 * result.processorShare);
}

//==============================================================================
// Eight held notes through the peer and through Vantorel at 48 kHz, in
// alternating rounds (each the fastest of its kind counts), so a change of
// the machine's load between them moves both figures alike.
void comparePeer (double audioSeconds)
{
    juce::String error;
    auto peer = vanto::bench::loadPeer (rate, blockSize, error);
    const Scenario eightNotes{"eight held notes, POLY-1", 0, 8, {}};
    auto ours = prepare (eightNotes, false);

    juce::AudioBuffer<float> ourBuffer (2, blockSize);
    auto ourMidi = heldNotes (8);
    warmUp (*ours, ourBuffer, ourMidi, rate);

    juce::AudioBuffer<float> peerBuffer (peer != nullptr ? std::max (2, peer->getTotalNumOutputChannels()) : 2,
                                         blockSize);
    float peerPeak = 0.0f;
    if (peer != nullptr)
    {
        auto peerMidi = heldNotes (8);
        warmUp (*peer, peerBuffer, peerMidi, rate);
        peerPeak = peerBuffer.getMagnitude (0, blockSize);
    }

    const int blocks = std::max (1, (int)(audioSeconds / 10.0 / blockSeconds));
    auto timeRound = [&] (juce::AudioProcessor& synth, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer none;
        const auto start = Clock::now();
        int done = 0;
        for (; done < blocks || secondsSince (start) < minimumRound; ++done)
        {
            synth.processBlock (buffer, none);
            none.clear();
        }
        return secondsSince (start) / done;
    };

    double ourBest = 1.0e9, peerBest = 1.0e9;
    for (int round = 0; round < 10; ++round)
    {
        ourBest = std::min (ourBest, timeRound (*ours, ourBuffer));
        if (peer != nullptr)
            peerBest = std::min (peerBest, timeRound (*peer, peerBuffer));
    }

    const double ourFactor = blockSeconds / ourBest;
    std::printf ("eight held notes at 48 kHz, Vantorel (Init)       %10.2f us/block %10.1fx real time\n", ourBest * 1e6,
                 ourFactor);
    if (peer == nullptr)
    {
        std::printf ("peer synthv1 not measured: %s\n\n", error.toRawUTF8());
        return;
    }
    const double peerFactor = blockSeconds / peerBest;
    std::printf ("eight held notes at 48 kHz, synthv1 (default)     %10.2f us/block %10.1fx real time"
                 "   (its output peak %.2f)\n",
                 peerBest * 1e6, peerFactor, peerPeak);
    std::printf ("ratio of the real-time factors, Vantorel / synthv1: %.2f\n\n", ourFactor / peerFactor);
}

//==============================================================================
// Sets the per-voice controls and switches every "On" control of a module.
class PlayingSetter : public UI
{
public:
    void openTabBox (const char*) override {}
    void openHorizontalBox (const char*) override {}
    void openVerticalBox (const char*) override {}
    void closeBox() override {}
    void addButton (const char* label, float* zone) override { set (label, zone); }
    void addCheckButton (const char* label, float* zone) override { set (label, zone); }
    void addVerticalSlider (const char* label, float* zone, float, float, float, float) override { set (label, zone); }
    void addHorizontalSlider (const char* label, float* zone, float, float, float, float) override
    {
        set (label, zone);
    }
    void addNumEntry (const char* label, float* zone, float, float, float, float) override { set (label, zone); }
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

private:
    static void set (const std::string& label, float* zone)
    {
        if (label == "gate" || label == "On" || label == "gain")
            *zone = 1.0f;
        else if (label == "freq")
            *zone = 220.0f;
    }
};

template <typename Module> void benchModule (const char* name, double audioSeconds, double moduleRate = rate)
{
    const double moduleBlockSeconds = blockSize / moduleRate;
    // On the heap: the tape modules hold megabytes of delay line.
    auto owned = vanto::makeModule<Module>();
    auto& module = *owned;
    module.init ((int)moduleRate);
    PlayingSetter setter;
    module.buildUserInterface (&setter);

    const int ins = module.getNumInputs(), outs = module.getNumOutputs();
    juce::AudioBuffer<float> inputs (std::max (1, ins), blockSize), outputs (std::max (1, outs), blockSize);
    juce::Random random (1);
    for (int c = 0; c < ins; ++c)
        for (int i = 0; i < blockSize; ++i)
            inputs.setSample (c, i, random.nextFloat() - 0.5f);

    std::vector<float*> in ((size_t)ins + 1), out ((size_t)outs + 1);
    for (int c = 0; c < ins; ++c)
        in[(size_t)c] = inputs.getWritePointer (c);
    for (int c = 0; c < outs; ++c)
        out[(size_t)c] = outputs.getWritePointer (c);

    const int blocks = std::max (1, (int)(audioSeconds / 5.0 / moduleBlockSeconds));
    const auto warmUpStart = Clock::now();
    for (int b = 0; b < blocks / 10 || secondsSince (warmUpStart) < minimumWarmUp; ++b)
        module.compute (blockSize, in.data(), out.data());

    double perBlock = 1.0e9;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = Clock::now();
        int done = 0;
        for (; done < blocks || secondsSince (start) < minimumRound; ++done)
            module.compute (blockSize, in.data(), out.data());
        perBlock = std::min (perBlock, secondsSince (start) / done);
    }

    std::printf ("%-44s %10.2f us/block %10.1fx real time\n", name, perBlock * 1e6, moduleBlockSeconds / perBlock);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    // An optional second argument keeps only the figures whose name holds it
    // (for profiling one scenario).
    const std::string only = argc > 2 ? argv[2] : "";
    const auto wanted = [&] (const std::string& name) { return name.find (only) != std::string::npos; };

    std::printf ("Vantorel engine at %.0f Hz, %d-sample blocks (%.1f us of audio per block), %.0f s per figure"
                 " (fastest of five rounds)\n",
                 rate, blockSize, blockSeconds * 1e6, seconds);
    std::printf ("DSP modules: the %s build (VANTOREL_CPU=baseline forces the plain x86-64 one)\n\n",
                 vanto::moduleBuildName (vanto::activeModuleBuild()));

    const std::map<std::string, float> allStages = {
        {"/Vantorel/Ensemble/Position", 2.0f}, {"/Vantorel/Chorus/On", 1.0f}, {"/Vantorel/Nebula/On", 1.0f}};
    const Scenario idle{"idle (no note, post stages off)", 0, 0, {}};
    const Scenario oneNote{"one note, POLY-1", 0, 1, {}};
    const Scenario eightPoly1{"eight held notes, POLY-1", 0, 8, {}};
    const Scenario scenarios[] = {
        idle,
        oneNote,
        eightPoly1,
        {"eight held notes, POLY-2", 1, 8, {}},
        {"eight held notes, UNISON", 2, 8, {}},
        {"eight held notes, SOLO", 3, 8, {}},
        {"eight notes, ensemble after the voices", 0, 8, {{"/Vantorel/Ensemble/Position", 2.0f}}},
        {"eight notes, ensemble before the filter", 0, 8, {{"/Vantorel/Ensemble/Position", 1.0f}}},
        {"eight notes, chorus on", 0, 8, {{"/Vantorel/Chorus/On", 1.0f}}},
        {"eight notes, Nebula on", 0, 8, {{"/Vantorel/Nebula/On", 1.0f}}},
        {"eight notes, every post stage on", 0, 8, allStages},
        {"eight notes, every post stage on, 96 kHz", 0, 8, allStages, 96000.0},
        {"eight notes, every post stage on, 192 kHz", 0, 8, allStages, 192000.0},
    };

    if (wanted ("peer"))
        comparePeer (seconds);

    const auto overhead = clockOverhead();
    std::printf ("(timing each module call costs %.0f ns; taken off the totals below)\n\n", overhead * 1e9);

    std::map<std::string, Result> results;
    for (const auto& scenario : scenarios)
    {
        if (! wanted (scenario.name))
            continue;
        results[scenario.name] = run (scenario, seconds, overhead);
        printScenario (scenario, results[scenario.name]);
    }

    if (wanted ("preset scan"))
        benchPresetScan();
    if (wanted ("state restore"))
        benchStateRestore();

    if (only.empty())
    {
        const auto cost = [&] (const std::string& name) { return results[name].secondsPerBlock * 1e6; };
        std::printf ("\ncost per voice (eight notes minus idle, / 8):     %8.2f us/block (%.2f %% of real time)\n",
                     (cost (eightPoly1.name) - cost (idle.name)) / 8.0,
                     (cost (eightPoly1.name) - cost (idle.name)) / 8.0 / (blockSeconds * 1e6) * 100.0);
        for (const char* stage :
             {"eight notes, ensemble after the voices", "eight notes, ensemble before the filter",
              "eight notes, chorus on", "eight notes, Nebula on", "eight notes, every post stage on"})
            std::printf ("cost of %-42s %8.2f us/block\n", (std::string (stage + 13) + ":").c_str(),
                         cost (stage) - cost (eightPoly1.name));
    }

    std::printf ("\neach module alone through the module interface:\n");
    const auto module = [&] (auto* type, const char* name, double moduleRate = rate)
    {
        if (wanted (name))
            benchModule<std::remove_pointer_t<decltype (type)>> (name, seconds, moduleRate);
    };
    module ((VantoVoiceADSP*)nullptr, "voiceA");
    module ((VantoEnsPreDSP*)nullptr, "ensPre");
    module ((VantoVoiceBDSP*)nullptr, "voiceB");
    module ((VantoGlobalsDSP*)nullptr, "globals");
    module ((VantoEnsPostDSP*)nullptr, "ensPost");
    module ((VantoChorusVibDSP*)nullptr, "chorusVib");
    module ((VantoNebulaTapeDSP*)nullptr, "nebulaTape");
    module ((VantoNebulaTape96DSP*)nullptr, "nebulaTape96 (at 96 kHz)", 96000.0);
    module ((VantoNebulaSpringDSP*)nullptr, "nebulaSpring");
    module ((VantoNebulaMixDSP*)nullptr, "nebulaMix");
    module ((VantoMasterDSP*)nullptr, "master");
    return 0;
}
