/*
 * Collects one module's controls while FAUST's UI callbacks walk it. Each box that opens pushes
 * its label, with slashes made "_", on PathBuilder's label stack and closeBox pops it, so a
 * control's path holds every group around it. Each control lands in exactly one list: hidden when
 * a "hidden" declaration named its zone earlier, a voice control when its bare label is "freq",
 * "gain" or "gate", and otherwise an ordinary control with its range. Buttons and check buttons
 * are recorded as 0 to 1 with step 0 and flagged as buttons; bargraphs and soundfiles are ignored.
 */
#include "core/FaustPathWalker.h"

#include <algorithm>

namespace
{
const std::string pathPrefix = "/Vantorel";

// A "/" inside a label would add a path level: it becomes "_".
std::string withoutSlashes (std::string label)
{
    std::replace (label.begin(), label.end(), '/', '_');
    return label;
}
} // namespace

void FaustPathWalker::pushGroup (const char* label)
{
    pushLabel (withoutSlashes (label));
}

void FaustPathWalker::openTabBox (const char* label)
{
    pushGroup (label);
}
void FaustPathWalker::openHorizontalBox (const char* label)
{
    pushGroup (label);
}
void FaustPathWalker::openVerticalBox (const char* label)
{
    pushGroup (label);
}
void FaustPathWalker::closeBox()
{
    popLabel();
}

void FaustPathWalker::addButton (const char* label, float* zone)
{
    addControl (label, zone, 0.0f, 0.0f, 1.0f, 0.0f, true);
}

void FaustPathWalker::addCheckButton (const char* label, float* zone)
{
    addControl (label, zone, 0.0f, 0.0f, 1.0f, 0.0f, true);
}

void FaustPathWalker::addVerticalSlider (const char* label, float* zone, float init, float min, float max, float step)
{
    addControl (label, zone, init, min, max, step, false);
}

void FaustPathWalker::addHorizontalSlider (const char* label, float* zone, float init, float min, float max, float step)
{
    addControl (label, zone, init, min, max, step, false);
}

void FaustPathWalker::addNumEntry (const char* label, float* zone, float init, float min, float max, float step)
{
    addControl (label, zone, init, min, max, step, false);
}

void FaustPathWalker::declare (float* zone, const char* key, const char* /*value*/)
{
    // Only the key "hidden" is kept and its value is ignored; a null zone, as a declaration for a
    // whole box has, is never recorded.
    if (zone != nullptr && std::string (key) == "hidden")
        hiddenZones.insert (zone);
}

std::string FaustPathWalker::fullPath (const std::string& label)
{
    // buildPath replaces the eleven special characters of the whole path,
    // the group labels included.
    auto path = buildPath (withoutSlashes (label));

    // The comparison takes the prefix plus one character, so only "/Vantorel/" counts as present
    // and "/VantorelX/..." still gets the prefix: "/Osc/Level" becomes "/Vantorel/Osc/Level",
    // while "/Vantorel/Osc/Level" is kept as it is.
    if (path.compare (0, pathPrefix.size() + 1, pathPrefix + "/") != 0)
        path = pathPrefix + path;

    return path;
}

void FaustPathWalker::addControl (const char* label, float* zone, float init, float min, float max, float step,
                                  bool isButton)
{
    // FAUST declares a control's metadata before the control itself, so a
    // "hidden" declaration has already been seen here.
    if (hiddenZones.count (zone) != 0)
    {
        // The hidden check comes before the voice-control check, so a hidden "freq", "gain" or
        // "gate" goes to the hidden list.
        hiddenControls.push_back ({fullPath (label), zone});
        return;
    }

    const std::string name (label);

    // Matched on the bare label and not the path, so these names are taken from any group; a
    // second control of the same name replaces the first zone in the map.
    if (name == "freq" || name == "gain" || name == "gate")
    {
        voiceControls[name] = zone;
        return;
    }

    // Buttons reach this with init 0, range 0 to 1 and step 0.
    controls.push_back ({fullPath (name), zone, init, min, max, step, isButton});
}
