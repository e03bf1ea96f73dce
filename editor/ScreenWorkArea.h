#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The work area (the screen less the desktop's task bars, in the framework's
// logical pixels) of the screen under the mouse pointer: a plug-in's editor
// is made before its window is placed, and the pointer is where the user
// just asked the host for it, on the host's window. The primary screen when
// the pointer is on none; an empty rectangle when no screen is known (no
// display).
juce::Rectangle<int> getWorkAreaOfScreenUnderPointer();
