// vantorel-x-error-trap-check: the X error traps that the framework's X11
// window code gets at build time (cmake/patches/x11-error-traps.patch), on two
// connections of this process to the X server named by DISPLAY: an error on
// the trapped connection is dropped, also one that arrives only at the trap's
// closing sync; an error on the other connection reaches the handler installed
// before, as it was; the handler before is back once the outermost trap
// closes, unless someone installed another meanwhile.
//
// Prints one "result:" line per case; exits 0 when all hold.

// The framework's declarations of its X11 binding come with this.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace juce
{
void juce_openXErrorTrap (::Display*);
void juce_closeXErrorTrap (::Display*);
} // namespace juce

namespace
{
struct SeenError
{
    ::Display* display;
    int code;
};
std::vector<SeenError> seen;

int recordingHandler (::Display* display, XErrorEvent* event)
{
    seen.push_back ({display, event->error_code});
    return 0;
}

int otherHandler (::Display*, XErrorEvent*)
{
    return 0;
}

// A request without a reply that fails with BadWindow once the server reads it.
void badRequest (::Display* display)
{
    XMapWindow (display, 0x3fffff);
}
} // namespace

int main()
{
    // The framework binds its X functions at run time, when its window
    // system starts; the traps call them through that binding.
    if (! juce::X11Symbols::getInstance()->loadAllSymbols())
    {
        std::puts ("result: FAIL the framework cannot load the X libraries");
        return 2;
    }
    ::Display* plugin = XOpenDisplay (nullptr);
    ::Display* host = XOpenDisplay (nullptr);
    if (plugin == nullptr || host == nullptr)
    {
        std::puts ("result: FAIL cannot open the display");
        return 2;
    }
    XSetErrorHandler (recordingHandler);

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<SeenError> expected;
        XErrorHandler expectedAfter;
    };
    const std::vector<Case> cases{
        {"an error on the trapped connection is dropped, also one that arrives only at the closing sync",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             badRequest (plugin);
             XSync (plugin, False);
             badRequest (plugin);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         recordingHandler},
        {"an error on another connection inside a trap reaches the handler before, unchanged",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             badRequest (host);
             XSync (host, False);
             juce::juce_closeXErrorTrap (plugin);
         },
         {{host, BadWindow}},
         recordingHandler},
        {"nested traps: the inner one closing leaves the outer one open",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             juce::juce_openXErrorTrap (plugin);
             juce::juce_closeXErrorTrap (plugin);
             badRequest (plugin);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         recordingHandler},
        {"after the trap an error on the plug-in's connection reaches the handler again",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             juce::juce_closeXErrorTrap (plugin);
             badRequest (plugin);
             XSync (plugin, False);
         },
         {{plugin, BadWindow}},
         recordingHandler},
        {"a handler installed while a trap is open stays installed",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             XSetErrorHandler (otherHandler);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         otherHandler},
    };

    bool passed = true;
    for (const auto& c : cases)
    {
        XSetErrorHandler (recordingHandler);
        seen.clear();
        c.run();
        const auto after = XSetErrorHandler (recordingHandler);
        bool same = seen.size() == c.expected.size() && after == c.expectedAfter;
        for (size_t i = 0; same && i < seen.size(); ++i)
            same = seen[i].display == c.expected[i].display && seen[i].code == c.expected[i].code;
        std::printf ("result: %s %s (%zu errors reached the handler)\n", same ? "PASS" : "FAIL", c.name, seen.size());
        passed = passed && same;
    }

    XCloseDisplay (host);
    XCloseDisplay (plugin);
    return passed ? 0 : 1;
}
