// vantorel-bench: what the engine costs at 48 kHz in 512-sample blocks.
//
// Renders through the processor: idle, one note, eight held notes in each
// play mode, eight notes with each post stage and with every post stage on;
// prints the real-time factor, the cost per voice and per stage, and how much
// of the time the processor spends outside the modules. Then one full preset
// scan, and each of the eleven module classes alone through the module
// interface.
//
// vantorel-bench [seconds of audio per figure] [part of a scenario's name]:
// with a name, only the matching scenarios run (to profile one of them).

#include "PresetScanBench.h"
#include "core/VantorelAudioProcessor.h"
#include "dsp/VantoModules.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
    explicit TimedModule (std::unique_ptr<dsp> moduleToTime) : inner (std::move (moduleToTime)) {}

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
        for (auto* slot : { &p.globals, &p.ensPost, &p.chorusVib, &p.nebulaTape, &p.nebulaTape96, &p.nebulaSpring,
                            &p.nebulaMix, &p.master })
            *slot = std::make_unique<TimedModule> (std::move (*slot));

        for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
        {
            auto* voice = p.getVantoVoice (i);
            for (auto* slot : { &voice->voiceA, &voice->ensPre, &voice->voiceB })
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
};

struct Result
{
    double secondsPerBlock = 0.0;
    double moduleShare = 0.0;
    double processorShare = 0.0;
};

Result run (const Scenario& scenario, double audioSeconds, double overheadPerCall)
{
    VantorelAudioProcessor processor;
    ProcessorTestAccess::timeEveryModule (processor);
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    auto set = [&] (const juce::String& path, float value)
    {
        if (auto* parameter = processor.getParameterState().getParameter (path))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set ("/Vantorel/Play/Mode", (float) scenario.mode);
    for (const auto& [path, value] : scenario.settings)
        set (path, value);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < scenario.notes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * i, (juce::uint8) 100), 0);

    // Warm-up: the first second of audio (voices not playing go idle, stages
    // settle), and at least a quarter second of work so the core has reached
    // its clock before a cheap scenario is timed.
    const int warmUp = (int) (1.0 / blockSeconds);
    const auto warmUpStart = Clock::now();
    for (int b = 0; b < warmUp || secondsSince (warmUpStart) < minimumWarmUp; ++b)
        processor.processBlock (buffer, midi);

    // The machine is shared: the fastest of five rounds is the figure. A
    // round lasts at least minimumRound, so a cheap scenario is timed over
    // enough blocks too.
    const int blocks = std::max (1, (int) (audioSeconds / 5.0 / blockSeconds));
    Result best { 1.0e9, 0.0, 0.0 };
    for (int round = 0; round < 5; ++round)
    {
        moduleSeconds = 0.0;
        timedCalls = 0;
        const auto start = Clock::now();
        int done = 0;
        for (; done < blocks || secondsSince (start) < minimumRound; ++done)
            processor.processBlock (buffer, midi);
        const auto measured = secondsSince (start);
        const auto total = std::max (moduleSeconds, measured - (double) timedCalls * overheadPerCall);

        if (total / done < best.secondsPerBlock)
            best = { total / done, moduleSeconds / total, 1.0 - moduleSeconds / total };
    }
    return best;
}

void printScenario (const Scenario& scenario, const Result& result)
{
    std::printf ("%-44s %10.2f us/block %10.1fx real time   modules %5.1f %%, processor %5.1f %%\n",
                 scenario.name.c_str(), result.secondsPerBlock * 1e6, blockSeconds / result.secondsPerBlock,
                 100.0 * result.moduleShare, 100.0 * result.processorShare);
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
    void addHorizontalSlider (const char* label, float* zone, float, float, float, float) override { set (label, zone); }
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

template <typename Module>
void benchModule (const char* name, double audioSeconds, double moduleRate = rate)
{
    const double moduleBlockSeconds = blockSize / moduleRate;
    // On the heap: the tape modules hold megabytes of delay line.
    auto owned = std::make_unique<Module>();
    auto& module = *owned;
    module.init ((int) moduleRate);
    PlayingSetter setter;
    module.buildUserInterface (&setter);

    const int ins = module.getNumInputs(), outs = module.getNumOutputs();
    juce::AudioBuffer<float> inputs (std::max (1, ins), blockSize), outputs (std::max (1, outs), blockSize);
    juce::Random random (1);
    for (int c = 0; c < ins; ++c)
        for (int i = 0; i < blockSize; ++i)
            inputs.setSample (c, i, random.nextFloat() - 0.5f);

    std::vector<float*> in ((size_t) ins + 1), out ((size_t) outs + 1);
    for (int c = 0; c < ins; ++c)
        in[(size_t) c] = inputs.getWritePointer (c);
    for (int c = 0; c < outs; ++c)
        out[(size_t) c] = outputs.getWritePointer (c);

    const int blocks = std::max (1, (int) (audioSeconds / 5.0 / moduleBlockSeconds));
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
                 " (fastest of five rounds)\n\n",
                 rate, blockSize, blockSeconds * 1e6, seconds);

    const std::map<std::string, float> allStages = { { "/Vantorel/Ensemble/Position", 2.0f },
                                                     { "/Vantorel/Chorus/On", 1.0f },
                                                     { "/Vantorel/Nebula/On", 1.0f } };
    const Scenario idle { "idle (no note, post stages off)", 0, 0, {} };
    const Scenario oneNote { "one note, POLY-1", 0, 1, {} };
    const Scenario eightPoly1 { "eight held notes, POLY-1", 0, 8, {} };
    const Scenario scenarios[] = {
        idle,
        oneNote,
        eightPoly1,
        { "eight held notes, POLY-2", 1, 8, {} },
        { "eight held notes, UNISON", 2, 8, {} },
        { "eight held notes, SOLO", 3, 8, {} },
        { "eight notes, ensemble after the voices", 0, 8, { { "/Vantorel/Ensemble/Position", 2.0f } } },
        { "eight notes, ensemble before the filter", 0, 8, { { "/Vantorel/Ensemble/Position", 1.0f } } },
        { "eight notes, chorus on", 0, 8, { { "/Vantorel/Chorus/On", 1.0f } } },
        { "eight notes, Nebula on", 0, 8, { { "/Vantorel/Nebula/On", 1.0f } } },
        { "eight notes, every post stage on", 0, 8, allStages },
    };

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

    if (! only.empty())
        return 0;

    const auto cost = [&] (const std::string& name) { return results[name].secondsPerBlock * 1e6; };
    std::printf ("\ncost per voice (eight notes minus idle, / 8):     %8.2f us/block (%.2f %% of real time)\n",
                 (cost (eightPoly1.name) - cost (idle.name)) / 8.0,
                 (cost (eightPoly1.name) - cost (idle.name)) / 8.0 / (blockSeconds * 1e6) * 100.0);
    for (const char* stage : { "eight notes, ensemble after the voices", "eight notes, ensemble before the filter",
                               "eight notes, chorus on", "eight notes, Nebula on", "eight notes, every post stage on" })
        std::printf ("cost of %-42s %8.2f us/block\n", (std::string (stage + 13) + ":").c_str(),
                     cost (stage) - cost (eightPoly1.name));

    std::printf ("\neach module alone through the module interface:\n");
    benchModule<VantoVoiceADSP> ("voiceA", seconds);
    benchModule<VantoEnsPreDSP> ("ensPre", seconds);
    benchModule<VantoVoiceBDSP> ("voiceB", seconds);
    benchModule<VantoGlobalsDSP> ("globals", seconds);
    benchModule<VantoEnsPostDSP> ("ensPost", seconds);
    benchModule<VantoChorusVibDSP> ("chorusVib", seconds);
    benchModule<VantoNebulaTapeDSP> ("nebulaTape", seconds);
    benchModule<VantoNebulaTape96DSP> ("nebulaTape96 (at 96 kHz)", seconds, 96000.0);
    benchModule<VantoNebulaSpringDSP> ("nebulaSpring", seconds);
    benchModule<VantoNebulaMixDSP> ("nebulaMix", seconds);
    benchModule<VantoMasterDSP> ("master", seconds);
    return 0;
}
