/*
 * Drives one generated DSP module without a plug-in host. The runner has the module describe its
 * controls to a ZoneCollector, which records each control's path and value pointer, so tests can
 * set parameters by path and then render. render copies the given inputs into zero-filled buffers
 * and calls compute chunk by chunk, on pointers offset into those buffers. Free helpers make
 * repeatable noise and sine inputs and measure the peak, RMS and finiteness of outputs.
 */
#pragma once

// Offline driving of one generated module for the tests and the module
// harness: zones by path, inputs in, outputs out. Needs nothing of the
// plug-in framework.

#include "dsp/VantoModules.h"

#include <faust/gui/PathBuilder.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vanto::test
{
// One declared control of a module, hidden and per-voice ones included.
struct ZoneInfo
{
    float* zone = nullptr;
    float init = 0.0f, min = 0.0f, max = 1.0f, step = 0.0f;
    bool isButton = false;
};

// Collects every control of a module under its full path
// ("/Vantorel/VCF/Cutoff", "/Vantorel/freq", "/Ensemble/Rate").
class ZoneCollector : public UI, public PathBuilder
{
public:
    void openTabBox (const char* label) override { pushLabel (label); }
    void openHorizontalBox (const char* label) override { pushLabel (label); }
    void openVerticalBox (const char* label) override { pushLabel (label); }
    void closeBox() override { popLabel(); }
    // Buttons and check buttons are recorded with a 0 to 1 range and flagged, so callers can tell
    // them from sliders.
    void addButton (const char* label, float* zone) override { add (label, {zone, 0, 0, 1, 0, true}); }
    void addCheckButton (const char* label, float* zone) override { add (label, {zone, 0, 0, 1, 0, true}); }
    void addVerticalSlider (const char* l, float* z, float i, float mn, float mx, float s) override
    {
        add (l, {z, i, mn, mx, s, false});
    }
    void addHorizontalSlider (const char* l, float* z, float i, float mn, float mx, float s) override
    {
        add (l, {z, i, mn, mx, s, false});
    }
    void addNumEntry (const char* l, float* z, float i, float mn, float mx, float s) override
    {
        add (l, {z, i, mn, mx, s, false});
    }
    // Bargraphs and soundfiles are not settable controls, so nothing is collected for them.
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

    std::vector<std::string> order;
    std::map<std::string, ZoneInfo> zones;

private:
    void add (const char* label, ZoneInfo info)
    {
        // buildPath joins the labels of the open boxes with this label. A duplicate path appears
        // twice in order, while the map keeps only the later zone.
        auto path = buildPath (label);
        order.push_back (path);
        zones[path] = info;
    }
};

// Deterministic test noise in [-amplitude, amplitude].
inline std::vector<float> testNoise (int count, unsigned seed = 1, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t)count);
    for (auto& x : out)
    {
        // Linear congruential step on unsigned arithmetic, so the wrap-around modulo 2^32 is well
        // defined.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 lie in [0, 2), so after subtracting 1 the sample runs
        // from -amplitude up to just under amplitude. For example, seed >> 8 equal to 8388608
        // gives exactly 0.
        x = amplitude * ((float)(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// A sine of a frequency in Hz at a sample rate.
inline std::vector<float> testSine (int count, double hz, double rate, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t)count);
    for (int i = 0; i < count; ++i)
        out[(size_t)i] = amplitude * (float)std::sin (2.0 * M_PI * hz * i / rate);
    return out;
}

// Owns one module, its zones and its channel buffers.
class ModuleRunner
{
public:
    using Signal = std::vector<float>;
    using Signals = std::vector<Signal>;

    explicit ModuleRunner (std::unique_ptr<dsp> moduleToUse, int sampleRate = 48000)
        : module (std::move (moduleToUse))
    {
        // Controls are reset and collected before init, so every zone pointer is known once the
        // constructor returns.
        module->instanceResetUserInterface();
        module->buildUserInterface (&collector);
        module->init (sampleRate);
    }

    template <typename Module> static ModuleRunner make (int sampleRate = 48000)
    {
        return ModuleRunner (vanto::makeModule<Module>(), sampleRate);
    }

    dsp& get() { return *module; }
    int numInputs() { return module->getNumInputs(); }
    int numOutputs() { return module->getNumOutputs(); }

    bool has (const std::string& path) const { return collector.zones.count (path) != 0; }

    // Throws std::out_of_range for an unknown path, so a mistyped path in a test fails loudly
    // instead of writing nowhere.
    ZoneInfo& info (const std::string& path)
    {
        auto it = collector.zones.find (path);
        if (it == collector.zones.end())
            throw std::out_of_range ("no control " + path);
        return it->second;
    }

    float& zone (const std::string& path) { return *info (path).zone; }
    void set (const std::string& path, float value) { zone (path) = value; }
    const ZoneCollector& controls() const { return collector; }

    // Renders count frames with the given inputs (missing channels are
    // silence), in calls of at most `chunk` frames.
    Signals render (int count, const Signals& inputs = {}, int chunk = 512)
    {
        // Outputs start as silence. Each input is zero-filled and then takes at most count samples
        // of its given channel, so short or missing channels play silence and extra given channels
        // are ignored.
        Signals outputs ((size_t)numOutputs(), Signal ((size_t)count, 0.0f));
        Signals ins ((size_t)numInputs(), Signal ((size_t)count, 0.0f));
        for (size_t c = 0; c < ins.size() && c < inputs.size(); ++c)
            std::copy_n (inputs[c].begin(), std::min ((size_t)count, inputs[c].size()), ins[c].begin());

        // One slot more than the channel count keeps data() pointing at a valid element even for a
        // module with no inputs or no outputs.
        std::vector<float*> inPtr (ins.size() + 1), outPtr (outputs.size() + 1);
        for (int start = 0; start < count; start += chunk)
        {
            // The last call gets the remainder. For example, count 1200 with chunk 512 gives calls
            // of 512, 512 and 176 frames.
            const int n = std::min (chunk, count - start);
            for (size_t c = 0; c < ins.size(); ++c)
                inPtr[c] = ins[c].data() + start;
            for (size_t c = 0; c < outputs.size(); ++c)
                outPtr[c] = outputs[c].data() + start;
            module->compute (n, inPtr.data(), outPtr.data());
        }
        return outputs;
    }

private:
    std::unique_ptr<dsp> module;
    ZoneCollector collector;
};

// Largest absolute sample from index from onward; 0 if that range is empty.
inline float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

inline double rmsOf (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double)x[i] * x[i];
    // Mean square over the samples from index from onward. An empty range gives 0 instead of
    // dividing by zero.
    return x.size() > from ? std::sqrt (sum / (double)(x.size() - from)) : 0.0;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace vanto::test
