// The framework's X11 declarations are needed to read the desktop's work area.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/ScreenWorkArea.h"

namespace
{
// The desktop's work area as the window manager publishes it, in physical
// pixels of the whole X screen, or an empty rectangle (no window manager, or
// one that does not publish it).
juce::Rectangle<int> publishedDesktopWorkArea()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return {};

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto workAreaAtom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WORKAREA");
    if (workAreaAtom == None)
        return {};

    // One x, y, width, height a virtual desktop; they are alike in practice,
    // and the framework itself reads the first.
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::GetXProperty property (
        display, x11->xRootWindow (display, x11->xDefaultScreen (display)), workAreaAtom, 0, 4, false, XA_CARDINAL);
    if (! property.success || property.actualType != XA_CARDINAL || property.actualFormat != 32 ||
        property.numItems < 4)
        return {};

    // Xlib hands 32-bit items over as longs.
    const auto* values = reinterpret_cast<const long*> (property.data);
    return {(int)values[0], (int)values[1], (int)values[2], (int)values[3]};
}
} // namespace

juce::Rectangle<int> getWorkAreaOfScreenUnderPointer()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto& displays = desktop.getDisplays();
    const auto* screen = displays.getDisplayForPoint (desktop.getMousePosition());
    if (screen == nullptr)
        screen = displays.getPrimaryDisplay();
    if (screen == nullptr)
        return {};

    // On Linux the framework gives the whole screen as its user area: the
    // task bars come from the window manager's work area, which spans every
    // screen of the desktop and is cut to this one in physical pixels.
    const auto physicalArea = displays.logicalToPhysical (screen->userArea, screen);
    const auto physicalWorkArea = physicalArea.getIntersection (publishedDesktopWorkArea());
    if (physicalWorkArea.isEmpty())
        return screen->userArea;
    return displays.physicalToLogical (physicalWorkArea, screen);
}
