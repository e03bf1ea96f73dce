// The framework's X11 declarations (its display connection, its table of
// Xlib functions) come with its headers only when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowOnScreen.h"

namespace juce
{
// The framework's traps for X errors of its own connection (patched in at
// build time): the host's window above ours may be gone by the time we ask.
void juce_openXErrorTrap (::Display*);
void juce_closeXErrorTrap (::Display*);
} // namespace juce

bool isWindowOnScreen (juce::Component& component)
{
    if (! component.isShowing())
        return false;

    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    XWindowAttributes attributes{};
    Status found = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::juce_openXErrorTrap (display);
        found = juce::X11Symbols::getInstance()->xGetWindowAttributes (
            display, reinterpret_cast<::Window> (peer->getNativeHandle()), &attributes);
        juce::juce_closeXErrorTrap (display);
    }

    // Viewable: mapped, and so is every window above it.
    return found != 0 && attributes.map_state == IsViewable;
}
