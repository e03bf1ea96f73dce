/*
 * Defines the golden-render case table and the functions around it. Each module entry holds a
 * factory, a sample rate and a list of cases. renderCase builds a fresh runner for each case,
 * applies its settings and feeds synthetic inputs. It can drop the gate part way through, then
 * keeps every keepEvery-th frame of each output. renderModule concatenates the outputs of all
 * cases in table order, which is the layout readFile and writeFile move as raw floats. compare
 * walks that same layout case by case and output by output, so it must use the frame, keepEvery
 * and output counts that produced the data.
 */
#include "GoldenRenders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace vanto::test::golden
{
namespace
{
// Wraps a module type in a factory so the table can hold different module classes behind one
// std::function type; each call builds a new instance.
template <typename ModuleClass> std::function<std::unique_ptr<dsp>()> maker()
{
    return [] { return vanto::makeModule<ModuleClass>(); };
}

// A naive saw at 110 Hz: the raw mix a filter sees, rich in harmonics.
std::vector<float> testSaw (int count, double hz, double rate)
{
    std::vector<float> out ((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        // phase counts cycles, and its fractional part ramps from 0 to 1. Scaled by 0.8 and
        // shifted down by 0.4, it gives a saw from -0.4 up to just under 0.4. At 110 Hz and 48
        // kHz, frame 218 has phase 0.4996, which gives about -0.0003.
        const double phase = hz * i / rate;
        out[(size_t)i] = (float)(0.8 * (phase - std::floor (phase)) - 0.4);
    }
    return out;
}

// An envelope stand-in: rises linearly to `top` over `rise` frames, holds,
// and falls back to 0 over the last quarter of the render.
std::vector<float> testRamp (int count, int rise, float top)
{
    std::vector<float> out ((size_t)count);
    // The fall covers the last quarter of the frames, with count/4 rounded down. For 4096 frames
    // it starts at frame 3072 and spans 1024 frames, so the last frame holds 1/1024 of top rather
    // than exactly 0.
    const int fallFrom = count - count / 4;
    for (int i = 0; i < count; ++i)
    {
        // The rise is linear and capped at top: with rise 480, frame 240 gives half of top.
        float v = top * std::min (1.0f, (float)i / (float)rise);
        if (i >= fallFrom)
            v *= 1.0f - (float)(i - fallFrom) / (float)(count - fallFrom);
        out[(size_t)i] = v;
    }
    return out;
}

// Builds the input signals for one Feed. Silence returns an empty set, and only the noise feed
// uses the inputs count. The voice and filter feeds always supply two and five fixed signals,
// whatever the module reports.
ModuleRunner::Signals inputsFor (Feed feed, int inputs, int frames, int rate)
{
    ModuleRunner::Signals in;
    switch (feed)
    {
        case Feed::silence:
            break;
        case Feed::noise:
            for (int c = 0; c < inputs; ++c)
                in.push_back (testNoise (frames, 1u + (unsigned)c));
            break;
        case Feed::voiceInputs:
            in = {testSine (frames, 5.0, rate, 1.0f), testSine (frames, 5.7, rate, 1.0f)};
            break;
        case Feed::filterInputs:
            in = {testSaw (frames, 110.0, rate), testRamp (frames, 480, 1.0f), testRamp (frames, 1200, 0.7f),
                  testSine (frames, 3.0, rate, 1.0f), testSine (frames, 5.7, rate, 1.0f)};
            break;
    }
    return in;
}

// Settings shared by the voice cases: a note at 220 Hz, held.
std::map<std::string, float> note (std::map<std::string, float> more)
{
    // emplace leaves a key that is already in more untouched, so a case can override freq or gate;
    // these defaults fill in only what is missing.
    more.emplace ("/Vantorel/freq", 220.0f);
    more.emplace ("/Vantorel/gate", 1.0f);
    return more;
}
} // namespace

const std::vector<Module>& modules()
{
    // The table is built once, on the first call, and the same reference serves every caller,
    // including the test instantiation that sizes its range from it. Fields a case leaves out take
    // the Case defaults: 4096 frames, no release and every fourth frame kept. The voice cases give
    // 4096, 2048, so their gate falls half way through. Reordering or editing entries changes the
    // stored layout.
    static const std::vector<Module> table = {
        {"voiceA",
         maker<VantoVoiceADSP>(),
         48000,
         {
             {"defaults", note ({}), Feed::voiceInputs, 4096, 2048},
             {"fast envelopes, pulse and synced triangle, cross modulation, PWM from the LFO, sub pulse",
              note ({{"/Vantorel/Env1/Attack", 0.1f},     {"/Vantorel/Env1/Decay", 0.5f},
                     {"/Vantorel/Env1/Sustain", 0.3f},    {"/Vantorel/Env1/Release", 0.4f},
                     {"/Vantorel/Env1/Curve", 0.6f},      {"/Vantorel/Env2/Attack", 0.05f},
                     {"/Vantorel/Env2/Release", 0.2f},    {"/Vantorel/VCO1/Wave", 1.0f},
                     {"/Vantorel/VCO2/Wave", 2.0f},       {"/Vantorel/VCO2/Sync", 1.0f},
                     {"/Vantorel/VCO2/Fine", 7.0f},       {"/Vantorel/XMod/Depth", 0.3f},
                     {"/Vantorel/PWM/Source", 1.0f},      {"/Vantorel/PWM/Depth", 0.6f},
                     {"/Vantorel/Mixer/VCO2", 0.7f},      {"/Vantorel/Mixer/Sub", 0.5f},
                     {"/Vantorel/Mixer/Sub_Type", 2.0f},  {"/Vantorel/Pitch/LFO_Depth", 0.2f},
                     {"/Vantorel/Pitch/Env_Depth", 0.4f}, {"/Vantorel/Perform/Bend", 0.5f},
                     {"/Vantorel/Play/Glide", 0.05f}}),
              Feed::voiceInputs, 4096, 2048},
             {"firmware envelopes, square and noise, ring modulator, low VCO2, aged",
              note ({{"/Vantorel/Env1/Type", 1.0f},
                     {"/Vantorel/Env2/Type", 1.0f},
                     {"/Vantorel/Env1/Attack", 0.2f},
                     {"/Vantorel/Env1/Decay", 0.3f},
                     {"/Vantorel/Env1/Curve", 1.0f},
                     {"/Vantorel/Env2/Decay", 0.1f},
                     {"/Vantorel/VCO1/Wave", 3.0f},
                     {"/Vantorel/VCO1/Range", 2.0f},
                     {"/Vantorel/VCO2/Wave", 3.0f},
                     {"/Vantorel/VCO2/Range", 4.0f},
                     {"/Vantorel/Mixer/Noise", 0.6f},
                     {"/Vantorel/Mixer/Noise_Src", 1.0f},
                     {"/Vantorel/Mixer/Sub", 0.4f},
                     {"/Vantorel/Mixer/Sub_Type", 1.0f},
                     {"/Vantorel/PWM/Source", 2.0f},
                     {"/Vantorel/PWM/Depth", 1.0f},
                     {"/Vantorel/Master/Age", 1.0f},
                     {"/Vantorel/Perform/Mod", 0.7f}}),
              Feed::voiceInputs, 4096, 2048},
         }},
        {"voiceB",
         maker<VantoVoiceBDSP>(),
         48000,
         {
             {"defaults", note ({{"/Vantorel/gain", 0.8f}}), Feed::filterInputs, 4096, 2048},
             {"band-pass 12 dB, resonant, driven, boosted high-pass, negative envelope, velocity",
              note ({{"/Vantorel/gain", 0.5f},
                     {"/Vantorel/VCF/Mode", 1.0f},
                     {"/Vantorel/VCF/Slope", 1.0f},
                     {"/Vantorel/VCF/Resonance", 0.9f},
                     {"/Vantorel/VCF/Drive", 1.5f},
                     {"/Vantorel/VCF/Env_Polarity", 1.0f},
                     {"/Vantorel/VCF/Env_Depth", 0.8f},
                     {"/Vantorel/VCF/LFO_Depth", 0.3f},
                     {"/Vantorel/VCF/Vel_Depth", 0.7f},
                     {"/Vantorel/VCA/Vel_Depth", 0.5f},
                     {"/Vantorel/HPF/Position", 0.0f},
                     {"/Vantorel/Perform/Mod", 0.5f},
                     {"/Vantorel/Perform/Mod_VCF", 0.6f},
                     {"/Vantorel/Perform/Bend", -0.4f},
                     {"/Vantorel/Master/Bend_VCF", 0.8f}}),
              Feed::filterInputs, 4096, 2048},
             {"high-pass, third high-pass step, gate amplifier with thump, firmware gate times, aged",
              note ({{"/Vantorel/gain", 1.0f},
                     {"/Vantorel/VCF/Mode", 2.0f},
                     {"/Vantorel/VCF/Cutoff", 0.4f},
                     {"/Vantorel/VCF/Resonance", 0.6f},
                     {"/Vantorel/VCF/Key_Track", 1.0f},
                     {"/Vantorel/HPF/Position", 3.0f},
                     {"/Vantorel/VCA/Mode", 1.0f},
                     {"/Vantorel/Settings/VCA_Thump", 0.8f},
                     {"/Vantorel/Env1/Type", 1.0f},
                     {"/Vantorel/Master/Age", 1.0f}}),
              Feed::filterInputs, 4096, 2048},
         }},
        {"globals",
         maker<VantoGlobalsDSP>(),
         48000,
         {
             {"defaults", {}, Feed::silence, 8192},
             {"fast saw LFO with delay after a note, modulation rate",
              {{"/Vantorel/LFO/Rate", 7.0f},
               {"/Vantorel/LFO/Wave", 1.0f},
               {"/Vantorel/LFO/Delay", 0.05f},
               {"/Vantorel/LFO/Key_Trig", 1.0f},
               {"/Vantorel/Host/Note_On_Count", 1.0f},
               {"/Vantorel/Host/Keys_Held", 1.0f},
               {"/Vantorel/Perform/Mod_Rate", 9.0f}},
              Feed::silence,
              8192},
             {"random LFO synced to the tempo",
              {{"/Vantorel/LFO/Wave", 3.0f}, {"/Vantorel/LFO/Sync", 1.0f}, {"/Vantorel/Master/BPM", 150.0f}},
              Feed::silence,
              8192},
         }},
        {"ensPre",
         maker<VantoEnsPreDSP>(),
         48000,
         {{"placed before the filter", {{"/Ensemble/Position", 1.0f}, {"/Ensemble/Rate", 2.0f}}, Feed::noise}}},
        {"ensPost",
         maker<VantoEnsPostDSP>(),
         48000,
         {{"placed after the voices", {{"/Ensemble/Position", 2.0f}, {"/Ensemble/Depth", 0.6f}}, Feed::noise}}},
        {"chorusVib",
         maker<VantoChorusVibDSP>(),
         48000,
         {
             {"chorus", {{"/Chorus/On", 1.0f}, {"/Chorus/Rate_Trim", 3.0f}}, Feed::noise},
             {"vibrato, narrow",
              {{"/Chorus/On", 1.0f}, {"/Chorus/Direct", 0.0f}, {"/Chorus/Width", 0.3f}},
              Feed::noise},
         }},
        {"nebulaTape",
         maker<VantoNebulaTapeDSP>(),
         48000,
         {
             {"every head and the reverb send, short repeat",
              {{"/Vantorel/Nebula/On", 1.0f}, {"/Vantorel/Nebula/Repeat_Rate", 60.0f}},
              Feed::noise,
              28800,
              -1,
              16},
             {"second and third heads, high intensity, worn tape, shelves",
              {{"/Vantorel/Nebula/On", 1.0f},
               {"/Vantorel/Nebula/Mode", 3.0f},
               {"/Vantorel/Nebula/Repeat_Rate", 50.0f},
               {"/Vantorel/Nebula/Intensity", 1.1f},
               {"/Vantorel/Nebula/Tape_Condition", 1.0f},
               {"/Vantorel/Nebula/Bass_EQ", 6.0f},
               {"/Vantorel/Nebula/Treble_EQ", -6.0f},
               {"/Vantorel/Nebula/Input_Drive", 0.9f}},
              Feed::noise,
              28800,
              -1,
              16},
         }},
        {"nebulaTape96",
         maker<VantoNebulaTape96DSP>(),
         96000,
         {{"every head, short repeat, at 96 kHz",
           {{"/Vantorel/Nebula/On", 1.0f}, {"/Vantorel/Nebula/Repeat_Rate", 60.0f}},
           Feed::noise,
           57600,
           -1,
           32}}},
        {"nebulaSpring",
         maker<VantoNebulaSpringDSP>(),
         48000,
         {
             {"reverb alone", {{"/Vantorel/Nebula/On", 1.0f}, {"/Vantorel/Nebula/Mode", 11.0f}}, Feed::noise, 9600},
             {"echo into the tank, large, dark",
              {{"/Vantorel/Nebula/On", 1.0f},
               {"/Vantorel/Settings/Echo_To_Tank", 1.0f},
               {"/Vantorel/Nebula/Reverb_Size", 1.0f},
               {"/Vantorel/Nebula/Reverb_Tone", 0.1f}},
              Feed::noise,
              9600},
         }},
        {"nebulaMix",
         maker<VantoNebulaMixDSP>(),
         48000,
         {{"on, mixed", {{"/Nebula/On", 1.0f}, {"/Nebula/Mix", 0.7f}}, Feed::noise}}},
        {"master",
         maker<VantoMasterDSP>(),
         48000,
         {
             {"defaults", {}, Feed::noise},
             {"full volume, aged, second character",
              {{"/Vantorel/Master/Volume", 1.0f}, {"/Vantorel/Settings/Osc_Character", 1.0f}},
              Feed::noise},
         }},
    };
    return table;
}

ModuleRunner::Signals renderCase (const Module& module, const Case& c)
{
    // A fresh runner for each case keeps state from carrying over between cases; all settings are
    // in place before the first frame is rendered.
    ModuleRunner runner (module.make(), module.sampleRate);
    for (const auto& [path, value] : c.settings)
        runner.set (path, value);

    const auto inputs = inputsFor (c.feed, runner.numInputs(), c.frames, module.sampleRate);
    ModuleRunner::Signals full;
    // With a release point, the render is split in two so the gate can fall between the halves.
    // The inputs are sliced at the same frame, so the second half continues the signals instead of
    // restarting them. For 4096 frames released at 2048, each half renders 2048 frames.
    if (c.releaseAt > 0)
    {
        ModuleRunner::Signals inputsAfter;
        for (const auto& in : inputs)
            inputsAfter.emplace_back (in.begin() + c.releaseAt, in.end());
        full = runner.render (c.releaseAt, inputs);
        runner.set ("/Vantorel/gate", 0.0f);
        const auto after = runner.render (c.frames - c.releaseAt, inputsAfter);
        // Appends the second half to each output, giving one continuous signal per output.
        for (size_t o = 0; o < full.size(); ++o)
            full[o].insert (full[o].end(), after[o].begin(), after[o].end());
    }
    else
    {
        full = runner.render (c.frames, inputs);
    }

    // Keeps frames 0, keepEvery, 2·keepEvery and so on. With 4096 frames and keepEvery 4 that is
    // 1024 samples per output; with 28800 frames and keepEvery 16 it is 1800.
    ModuleRunner::Signals kept (full.size());
    for (size_t o = 0; o < full.size(); ++o)
        for (size_t i = 0; i < full[o].size(); i += (size_t)c.keepEvery)
            kept[o].push_back (full[o][i]);
    return kept;
}

std::vector<float> renderModule (const Module& module)
{
    // The layout is case by case, and within each case output by output, each block perOutput
    // samples long; compare depends on exactly this order.
    std::vector<float> all;
    for (const auto& c : module.cases)
        for (const auto& output : renderCase (module, c))
            all.insert (all.end(), output.begin(), output.end());
    return all;
}

std::string fileFor (const std::string& folder, const Module& module)
{
    return folder + "/" + module.name + ".f32";
}

// Stored as little-endian 32-bit floats, this machine's own layout.
bool readFile (const std::string& path, std::vector<float>& samples)
{
    // The file is opened at its end so tellg gives its size in bytes; a size that is not a whole
    // number of floats is refused rather than truncated.
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    if (! in)
        return false;
    const auto bytes = (size_t)in.tellg();
    if (bytes % sizeof (float) != 0)
        return false;
    samples.resize (bytes / sizeof (float));
    in.seekg (0);
    // The raw bytes land directly in the float buffer, so the file has to use this machine's float
    // layout.
    return (bool)in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize)bytes);
}

bool writeFile (const std::string& path, const std::vector<float>& samples)
{
    // trunc replaces any earlier file, and success is read from the stream state after the write,
    // so a failure to open or to write returns false.
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    return (bool)out;
}

std::vector<Deviation> compare (const Module& module, const std::vector<float>& stored, const std::vector<float>& fresh)
{
    std::vector<Deviation> deviations;
    size_t offset = 0;
    for (const auto& c : module.cases)
    {
        // This ceiling division matches the count renderCase keeps. 4096 frames with keepEvery 4
        // give 1024 samples, and 9600 frames with 4 give 2400. 10 frames with 4 keep frames 0, 4
        // and 8, which is 3.
        const size_t perOutput = (size_t)((c.frames + c.keepEvery - 1) / c.keepEvery);
        // The output count is read from a newly built module instance, made once for each case.
        const int outputs = module.make()->getNumOutputs();
        for (int o = 0; o < outputs; ++o, offset += perOutput)
        {
            // On data shorter than the case table implies, compare returns the deviations gathered
            // so far; both callers here first require the two lengths to be equal.
            if (offset + perOutput > stored.size() || offset + perOutput > fresh.size())
                return deviations;
            // The floor of 0.01 stops near-silent outputs from being divided by a tiny peak. With
            // a stored peak of 0.001, a difference of 1e-6 counts as 1e-4 rather than 1e-3.
            double peak = 0.01;
            for (size_t i = offset; i < offset + perOutput; ++i)
                peak = std::max (peak, (double)std::abs (stored[i]));

            std::vector<double> relative;
            for (size_t i = offset; i < offset + perOutput; ++i)
            {
                const double difference = std::abs ((double)stored[i] - (double)fresh[i]) / peak;
                // A NaN difference becomes infinity, so it sorts last and makes the largest
                // deviation infinite.
                relative.push_back (std::isnan (difference) ? INFINITY : difference);
            }
            std::sort (relative.begin(), relative.end());
            // After sorting, 1024 samples give the median at element 512 and the 95th percentile
            // at element 972, because 1024·95/100 is rounded down.
            deviations.push_back ({c.name + " / output " + std::to_string (o + 1), relative[relative.size() / 2],
                                   relative[relative.size() * 95 / 100], relative.back()});
        }
    }
    return deviations;
}
} // namespace vanto::test::golden
