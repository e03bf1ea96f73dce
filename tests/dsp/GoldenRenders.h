#pragma once

// Golden renders: every module renders a fixed table of settings, and the
// result is kept as data (tests/data/golden/<module>.f32). A change of the
// FAUST program or of its generation that moves a sample by more than float
// rounding shows up against them; a deliberate sound change regenerates them
// with `cmake --build <build> --target regenerate-golden-renders`.

#include "tools/common/ModuleRunner.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vanto::test::golden
{
// What feeds a module's inputs in one case.
enum class Feed
{
    silence,
    noise,       // the deterministic test noise on every input
    voiceInputs, // voiceA: LFO and modulation oscillator stand-ins
    filterInputs // voiceB: a raw oscillator mix, two envelope ramps, LFO stand-ins
};

struct Case
{
    std::string name;
    std::map<std::string, float> settings; // zone paths and values
    Feed feed = Feed::silence;
    int frames = 4096;
    int releaseAt = -1; // frame at which "/Vantorel/gate" falls to 0, if any
    int keepEvery = 4;  // frames per kept sample: enough to pin every formula, small data
};

struct Module
{
    std::string name;
    std::function<std::unique_ptr<dsp>()> make;
    int sampleRate = 48000;
    std::vector<Case> cases;
};

const std::vector<Module>& modules();

// The kept samples of one case: per output channel, every keepEvery-th frame.
ModuleRunner::Signals renderCase (const Module& module, const Case& c);

// All cases of a module, concatenated in table order (the stored layout).
std::vector<float> renderModule (const Module& module);

std::string fileFor (const std::string& folder, const Module& module);
bool readFile (const std::string& path, std::vector<float>& samples);
bool writeFile (const std::string& path, const std::vector<float>& samples);

// How far a fresh render lies from the stored one, per case and output,
// relative to the stored signal's peak (at least 0.01, so near-silent
// outputs are judged against a small fixed scale).
//
// A change of float rounding (measured: contracting every multiply-add of
// every module into one rounding) leaves the typical sample within a few
// 1e-5 of the peak, but can move single samples a long way where a delay
// line is read at a modulated position: a rounding step can carry the
// position across a sample boundary. So the judgement is on the median
// and the 95th percentile of the deviations, not on the largest one; a
// changed formula moves the bulk of the samples and fails.
struct Deviation
{
    std::string where;    // "case / output n"
    double typical = 0.0; // median
    double broad = 0.0;   // 95th percentile
    double largest = 0.0;

    bool passes() const { return typical <= 1.0e-4 && broad <= 2.0e-3; }
};

std::vector<Deviation> compare (const Module& module, const std::vector<float>& stored,
                                const std::vector<float>& fresh);
} // namespace vanto::test::golden
