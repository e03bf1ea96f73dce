#pragma once

#include "dsp/FaustDsp.h"

#include <faust/gui/PathBuilder.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// One ordinary control of a module: it becomes (or joins) a host parameter.
struct FaustControl
{
    std::string path;
    float* zone = nullptr;
    float init = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;
    bool isButton = false;
};

// A control declared "hidden": the processor may keep its zone for itself.
struct HiddenZone
{
    std::string path;
    float* zone = nullptr;
};

// Walks one module's control declarations and sorts each control into an
// ordinary control (a host parameter), a per-voice control ("freq", "gain",
// "gate", written by the voice engine) or a hidden control.
class FaustPathWalker : public UI, public PathBuilder
{
public:
    ~FaustPathWalker() override = default;

    void openTabBox (const char* label) override;
    void openHorizontalBox (const char* label) override;
    void openVerticalBox (const char* label) override;
    void closeBox() override;

    void addButton (const char* label, float* zone) override;
    void addCheckButton (const char* label, float* zone) override;
    void addVerticalSlider (const char* label, float* zone, float init, float min, float max, float step) override;
    void addHorizontalSlider (const char* label, float* zone, float init, float min, float max, float step) override;
    void addNumEntry (const char* label, float* zone, float init, float min, float max, float step) override;

    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

    void declare (float* zone, const char* key, const char* value) override;
    int sizeOfFAUSTFLOAT() override { return (int)sizeof (float); }

    // The full parameter path of a label inside the open groups:
    // "/Vantorel/<groups>/<label>" with FAUST's character replacement.
    std::string fullPath (const std::string& label);

    std::vector<FaustControl> controls;
    std::map<std::string, float*> voiceControls;
    std::vector<HiddenZone> hiddenControls;
    std::set<float*> hiddenZones;

private:
    void pushGroup (const char* label);
    void addControl (const char* label, float* zone, float init, float min, float max, float step, bool isButton);
};
