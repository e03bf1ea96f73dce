/*
 * Maps the page's option labels to the values of the engine's choice parameters. A table built
 * once holds each choice path's label list, and choiceLabelToIndex takes a label's position in its
 * list as its value. The Nebula mode path is translated through two fixed twelve-entry arrays, one
 * for each direction, which are always indexed after clamping to 0..11.
 */
#include "editor/ChoiceLabels.h"

#include <array>

namespace
{
// Page labels of the Nebula mode menu, for reference:
// H1 H2 H3 H12 H13 H23 H123 ALL ALL+R H1+R H12+R R.
// Engine modes: H1 H2 H3 H2+3 H1+R H2+R H3+R H1+2+R H2+3+R H1+3+R ALL+R R.
constexpr std::array<int, 12> engineModeForPageLabel{0, 1, 2, 7, 9, 3, 10, 10, 10, 4, 7, 11};
// Indexed by engine mode, giving a page label position. Modes 4, 5 and 6 all give label 9, so a
// round trip can move: label 3 gives mode 7, which gives label 10.
constexpr std::array<int, 12> pageLabelForEngineMode{0, 1, 2, 5, 9, 9, 9, 10, 10, 10, 8, 11};

// Keeps both array lookups in bounds: -3 becomes 0 and 20 becomes 11.
int clampModeIndex (int index)
{
    return juce::jlimit (0, 11, index);
}

// Each literal is read as UTF-8, so the non-ASCII minus sign below survives as one character.
juce::StringArray labels (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (const auto* item : items)
        result.add (juce::String::fromUTF8 (item));
    return result;
}
} // namespace

const std::unordered_map<juce::String, juce::StringArray>& getChoiceLabelTable()
{
    // A function-local static, so it is built on the first call only and the returned reference
    // stays valid for the rest of the program.
    static const std::unordered_map<juce::String, juce::StringArray> table{
        {"/Vantorel/LFO/Wave", labels ({"Sin", "Saw", "Sqr", "Rnd"})},
        {"/Vantorel/Pitch/LFO_Target", labels ({"VCO1", "VCO2", "Both"})},
        {"/Vantorel/VCO1/Range", labels ({"16'", "8'", "4'", "2'"})},
        {"/Vantorel/VCO1/Wave", labels ({"Saw", "Pulse", "Tri", "Square"})},
        {"/Vantorel/VCO2/Range", labels ({"16'", "8'", "4'", "2'", "LOW"})},
        {"/Vantorel/VCO2/Wave", labels ({"Saw", "Pulse", "Tri", "Noise"})},
        {"/Vantorel/PWM/Source", labels ({"Manual", "LFO", "ENV-1"})},
        {"/Vantorel/Mixer/Sub_Type", labels ({"Sq-1oct", "Sq-2oct", "Pulse-2oct"})},
        {"/Vantorel/Mixer/Noise_Src", labels ({"Noise", "Ring Mod"})},
        {"/Vantorel/HPF/Position", labels ({"Boost", "Flat", "Step2", "Step3"})},
        {"/Vantorel/VCF/Mode", labels ({"LP", "BP", "HP"})},
        // The page writes the negative polarity with the minus sign, not the hyphen.
        {"/Vantorel/VCF/Env_Polarity", labels ({"+", "\xe2\x88\x92"})},
        {"/Vantorel/VCF/Slope", labels ({"24dB", "12dB"})},
        {"/Vantorel/Env1/Type", labels ({"Mk1 analog", "Mk2 firmware"})},
        {"/Vantorel/Env2/Type", labels ({"Mk1 analog", "Mk2 firmware"})},
        {"/Vantorel/VCA/Mode", labels ({"Env", "Gate"})},
        {"/Vantorel/Ensemble/Position", labels ({"Off", "Pre-filt", "Post-filt"})},
        {"/Vantorel/Chorus/Direct", labels ({"Vibrato", "Chorus"})},
        {"/Vantorel/Nebula/Sync_Div", labels ({"1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8",
                                               "1/16.", "1/8T", "1/16", "1/16T", "1/32", "1/32T"})},
        {"/Vantorel/Play/Mode", labels ({"POLY-1", "POLY-2", "UNISON", "SOLO"})},
        {nebulaModePath,
         labels ({"H1", "H2", "H3", "H12", "H13", "H23", "H123", "ALL", "ALL+R", "H1+R", "H12+R", "R"})},
    };
    return table;
}

int uiToDspNebulaMode (int pageIndex)
{
    return engineModeForPageLabel[(size_t)clampModeIndex (pageIndex)];
}

int dspToUiNebulaMode (int engineMode)
{
    return pageLabelForEngineMode[(size_t)clampModeIndex (engineMode)];
}

std::optional<int> choiceLabelToIndex (const juce::String& path, const juce::String& label)
{
    const auto& table = getChoiceLabelTable();
    const auto found = table.find (path);
    if (found == table.end())
        return std::nullopt;

    // An exact, case-sensitive match; -1 when the label is not in the list.
    const int position = found->second.indexOf (label);
    if (position < 0)
        return std::nullopt;

    // Only the Nebula mode position is translated: "H12" sits at position 3 and returns engine
    // mode 7.
    return path == nebulaModePath ? uiToDspNebulaMode (position) : position;
}
