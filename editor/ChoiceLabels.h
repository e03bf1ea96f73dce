#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <unordered_map>

// The page shows menus and option switches by labels of its own; the engine's
// choice parameters take the option's index. A label's position in its list
// is the value it stands for, except for "/Vantorel/Nebula/Mode", whose page
// labels and engine modes are two different sets of twelve.
const std::unordered_map<juce::String, juce::StringArray>& getChoiceLabelTable();

// The engine mode nearest to a page label of the Nebula mode menu, and the
// page label nearest to an engine mode. They are deliberately not inverses:
// several engine modes have no page label of their own. Both clamp to 0..11.
int uiToDspNebulaMode (int pageIndex);
int dspToUiNebulaMode (int engineMode);

// The value a page label stands for: its position in the path's list (through
// the Nebula map for the Nebula mode); nothing for a label that is not in the
// list or a path without labels.
std::optional<int> choiceLabelToIndex (const juce::String& path, const juce::String& label);

inline const juce::String nebulaModePath{"/Vantorel/Nebula/Mode"};
