// vantorel-open-editor: opens the real editor of a VST3 bundle in a window,
// waits for its page to report ready, takes a screenshot of the screen,
// clicks a switch on the page and checks that the host parameter followed,
// sets that parameter from the host and checks that the page's picture of it
// changed, then closes the editor and checks that its browser process has
// ended.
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

bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess tool;
    return tool.start (command) && tool.waitForProcessToFinish (20000) && tool.getExitCode() == 0;
}

// The switch the test clicks: the filter envelope's polarity, whose page
// options are labels ("+" and the minus sign), at its place on the panel
// (the window sits at the screen's origin and shows the page at its design
// size).
const juce::String switchPath{"/Vantorel/VCF/Env_Polarity"};
constexpr int switchX = 1114, switchY = 304;

// The screen's pixels around the switch, as raw bytes.
juce::MemoryBlock switchPixels (const juce::File& scratch)
{
    juce::MemoryBlock pixels;
    const auto geometry = "60x28+" + juce::String (switchX - 30) + "+" + juce::String (switchY - 14);
    if (runTool ({"import", "-window", "root", "-crop", geometry, "rgb:" + scratch.getFullPathName()}))
        scratch.loadFileAsData (pixels);
    return pixels;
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

        // Give the page time to paint after it reported ready (the engine
        // rasterises the panel's sprites and canvases only after that, and a
        // software-rendered first paint under Xvfb takes a few seconds), then
        // one step every 700 ms, well over the editor's 33 ms timer.
        const bool painted = readySeenAt > 0.0 && now - readySeenAt > 5000.0;
        if (painted && now - lastStepAt > 700.0 && step < 3)
        {
            lastStepAt = now;
            runStep (step++);
        }

        if (step == 3 || now > deadline)
        {
            stopTimer();
            finish();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    juce::AudioProcessorParameter* switchParameter() const
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (256) == switchPath)
                return parameter;
        return nullptr;
    }

    // 0: a click on the page's switch; 1: the host parameter and the log
    // followed, the host sets the parameter back; 2: the page's switch changed.
    void runStep (int index)
    {
        const auto scratch = screenshot.getSiblingFile ("switch.rgb");
        auto* parameter = switchParameter();

        if (index == 0)
        {
            beforeClick = switchPixels (scratch);
            runTool ({"xdotool", "mousemove", juce::String (switchX), juce::String (switchY), "click", "1", "mousemove",
                      "1", "1"});
        }
        else if (index == 1)
        {
            afterClick = switchPixels (scratch);
            pageReachedHost = parameter != nullptr && parameter->getValue() > 0.5f &&
                              traceLog.loadFileAsString().contains ("[UI->DSP] path=" + switchPath);
            logBeforeHostChange = traceLog.loadFileAsString().length();
            if (parameter != nullptr)
                parameter->setValueNotifyingHost (0.0f);
        }
        else
        {
            const auto afterHost = switchPixels (scratch);
            const auto sentSince = traceLog.loadFileAsString().substring (logBeforeHostChange);
            hostReachedPage = sentSince.contains ("[DSP->UI] path=" + switchPath + " value=0.0000") &&
                              ! afterHost.isEmpty() && afterHost != afterClick && afterClick != beforeClick;
        }
    }

    void finish()
    {
        if (readySeenAt > 0.0)
        {
            juce::ChildProcess shot;
            const juce::StringArray command{"import", "-window", "root", screenshot.getFullPathName()};
            shotTaken = shot.start (command) && shot.waitForProcessToFinish (20000) && shot.getExitCode() == 0 &&
                        screenshot.existsAsFile();
        }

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
    double lastStepAt = 0.0;
    int step = 0;
    int logBeforeHostChange = 0;
    juce::MemoryBlock beforeClick, afterClick;
    bool pageReachedHost = false;
    bool hostReachedPage = false;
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
              << "result: helpers ended after close " << (runState.helpersEnded ? "yes" : "no") << "\n"
              << "result: page change reached the host " << (runState.pageReachedHost ? "yes" : "no") << "\n"
              << "result: host change reached the page " << (runState.hostReachedPage ? "yes" : "no") << "\n";

    plugin.reset();
    return ready && runState.shotTaken && runState.helpers.size() == 1 && runState.helpersEnded &&
                   runState.pageReachedHost && runState.hostReachedPage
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
