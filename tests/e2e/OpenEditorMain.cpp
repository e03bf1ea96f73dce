// vantorel-open-editor: opens the real editor of a VST3 bundle in a window,
// waits for its page to report ready, takes a screenshot of the screen,
// clicks the LFO wave menu through the X server and reads the host parameter
// back, then closes the editor and checks that its browser process has ended.
//
//   vantorel-open-editor <bundle.vst3> <trace log> <screenshot.png> <timeout seconds>
//
// Prints one "result:" line per check; exits 0 when all hold.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace
{
// Our own child processes named like the editor's browser helper.
juce::Array<int> helperChildren()
{
    juce::Array<int> pids;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        std::ifstream stat (entry.getChildFile ("stat").getFullPathName().toStdString());
        std::string pidText, comm, state;
        int parent = 0;
        if (stat >> pidText >> comm >> state >> parent && parent == ::getpid() &&
            comm.find ("vantorel-webvi") != std::string::npos)
            pids.add (pid);
    }
    return pids;
}

bool processExists (int pid)
{
    return ::kill (pid, 0) == 0;
}

struct Run : private juce::Timer
{
    Run (juce::AudioPluginInstance& pluginToUse, juce::File traceLogToUse, juce::File screenshotToUse, double timeout)
        : plugin (pluginToUse)
        , traceLog (std::move (traceLogToUse))
        , screenshot (std::move (screenshotToUse))
        , deadline (juce::Time::getMillisecondCounterHiRes() + timeout * 1000.0)
    {
        window = std::make_unique<juce::DocumentWindow> ("Vantorel", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        editor = plugin.createEditorIfNeeded();
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        startTimer (100);
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (readySeenAt == 0.0 && traceLog.loadFileAsString().contains ("[READY] uiReady #1"))
        {
            readySeenAt = now;
            helpers = helperChildren();
        }

        // Give the page time to paint after it reported ready: the engine
        // rasterises the panel's sprites and canvases only after that, and a
        // software-rendered first paint under Xvfb takes a few seconds. Then
        // keep the screenshot (the panel at its defaults) and click a menu.
        if (readySeenAt > 0.0 && clickedAt == 0.0 && now - readySeenAt > 5000.0)
        {
            takeScreenshot();
            clickMenu();
            clickedAt = now;
        }

        // The click reaches the engine once the editor logs it (on a loaded
        // machine that can take a while); a click that never arrives fails
        // the check below after ten seconds.
        const bool clickLogged =
            clickedAt > 0.0 && traceLog.loadFileAsString().contains ("[UI->DSP] path=/Vantorel/LFO/Wave ");
        if ((clickedAt > 0.0 && (clickLogged || now - clickedAt > 10000.0)) || now > deadline)
        {
            stopTimer();
            finish();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    void takeScreenshot()
    {
        juce::ChildProcess shot;
        const juce::StringArray command{"import", "-window", "root", screenshot.getFullPathName()};
        shotTaken = shot.start (command) && shot.waitForProcessToFinish (20000) && shot.getExitCode() == 0 &&
                    screenshot.existsAsFile();
    }

    // A real click through the X server on the LFO wave menu's box, at its
    // place on the 1651 x 922 stage (the editor opens at that size, at the
    // screen's top-left corner).
    void clickMenu()
    {
        const auto origin = editor->getScreenPosition();
        juce::ChildProcess click;
        const juce::StringArray command{
            "xdotool", "mousemove", juce::String (origin.x + 262), juce::String (origin.y + 318), "click", "1"};
        clickSent = click.start (command) && click.waitForProcessToFinish (10000) && click.getExitCode() == 0;
    }

    void finish()
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == "/Vantorel/LFO/Wave")
                waveAfterClick = parameter->getValue();

        window->clearContentComponent();
        delete editor;
        editor = nullptr;
        window.reset();

        // The editor's destructor closes the pipe and waits for the helper.
        helpersEnded = true;
        for (auto pid : helpers)
            helpersEnded = helpersEnded && ! processExists (pid);
    }

    juce::AudioPluginInstance& plugin;
    juce::File traceLog, screenshot;
    double deadline;
    double readySeenAt = 0.0;
    double clickedAt = 0.0;
    bool clickSent = false;
    float waveAfterClick = -1.0f;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::Array<int> helpers;
    bool shotTaken = false;
    bool helpersEnded = false;
};

int run (const juce::StringArray& args)
{
    if (args.size() != 4)
    {
        std::cerr << "usage: vantorel-open-editor <bundle.vst3> <trace log> <screenshot.png> <timeout seconds>\n";
        return 2;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, args[0]);
    if (descriptions.isEmpty())
    {
        std::cerr << "no VST3 plug-in in " << args[0] << "\n";
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "cannot load the plug-in: " << error << "\n";
        return 1;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    Run runState (*plugin, cwd.getChildFile (args[1]), cwd.getChildFile (args[2]), args[3].getDoubleValue());
    juce::MessageManager::getInstance()->runDispatchLoop();

    const bool ready = runState.readySeenAt > 0.0;
    std::cout << "result: page ready " << (ready ? "yes" : "no") << "\n"
              << "result: helper processes seen " << runState.helpers.size() << "\n"
              << "result: screenshot " << (runState.shotTaken ? "taken" : "missing") << "\n"
              << "result: menu click sent " << (runState.clickSent ? "yes" : "no") << "\n"
              << "result: LFO wave after the click " << runState.waveAfterClick << "\n"
              << "result: helpers ended after close " << (runState.helpersEnded ? "yes" : "no") << "\n";

    plugin.reset();
    // "Sin" became "Saw": index 1 of 4 options, normalised 1/3.
    const auto waveMoved = std::abs (runState.waveAfterClick - 1.0f / 3.0f) < 1e-4f;
    return ready && runState.shotTaken && runState.clickSent && waveMoved && runState.helpers.size() == 1 &&
                   runState.helpersEnded
               ? 0
               : 1;
}
} // namespace

// A bare X server without a window manager lacks the window-manager atoms
// that the framework assumes exist; create them before it starts. The
// connection stays open: a bare server forgets its atoms when its last
// client leaves.
void internWindowManagerAtoms()
{
    static Display* display = nullptr;
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"})
        XInternAtom (display, name, False);
    XSync (display, False);
}

int main (int argc, char* argv[])
{
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
