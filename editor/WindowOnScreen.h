#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether a component can be seen: it is showing, and its native window is
// mapped together with every window around it. A host that hides the
// plug-in's window instead of closing it leaves our components as they were
// and unmaps a window of its own above ours, which only the window system
// knows of.
bool isWindowOnScreen (juce::Component& component);
