// vantorel-open-editor: opens the real editor of a VST3 bundle in a window,
// waits for its page to report ready, kills the page's web process until the
// editor stops loading it again, hides and shows the window and waits for the
// page to come back, kills the helper process and waits for the page to come
// back with a change the host made meanwhile (see PageLifeWalk), takes a
// screenshot of the screen, clicks a switch on the page and checks that the
// host parameter followed, sets that parameter from the host and checks that the page's
// picture of it changed, loads the state from before the clicks as a host
// loads a preset and checks that the host then gets no edit gesture (the page
// takes the values without sending them back), covers part of the page with
// another window and shows one of the page's tooltips and checks that the page
// looks as before once each has gone, then closes the editor and checks that
// its browser process has ended.
//
// It checks the editor's opening size against the screen: the design size
// where that fits, else the largest size of the design's aspect within 85 %
// of the screen's width and height. The clicks, the repaint checks and the
// preset walk use the page's design positions: on a screen smaller than the
// design size they are left out. The page's life walk needs no position and
// runs on every screen.
//
//   vantorel-open-editor <bundle.vst3> <trace log> <screenshot.png> <timeout seconds>
//                        [<factory preset folder> <parameter table> <user preset folder>]
//
// With the last three it also walks through the preset browser with the
// mouse and keyboard of the X server (xdotool): loads a factory preset,
// saves a new one and deletes it again, checking the trace log, the host
// parameters and the user folder at each step.
//
// Prints one "result:" line per check; exits 0 when all hold.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <unistd.h>
#include <vector>

namespace
{
// The child processes of a process whose names contain the given part (the
// kernel keeps the first 15 characters of a name).
juce::Array<int> childProcesses (int parentPid, const std::string& namePart)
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
        if (stat >> pidText >> comm >> state >> parent && parent == parentPid &&
            comm.find (namePart) != std::string::npos)
            pids.add (pid);
    }
    return pids;
}

// Our own child processes named like the editor's browser helper.
juce::Array<int> helperChildren()
{
    return childProcesses (::getpid(), "vantorel-webvi");
}

// A process that runs: it exists and has not ended (a child that ended
// stays a zombie until its parent has waited for it).
bool isRunning (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string pidText, comm, state;
    return stat >> pidText >> comm >> state && state != "Z";
}

juce::Array<int> runningHelpers()
{
    auto pids = helperChildren();
    pids.removeIf ([] (int pid) { return ! isRunning (pid); });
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

// The menu the test clicks: the LFO wave box ("Sin" at its default; one click
// steps it forward to "Saw", option 1 of 4).
const juce::String menuPath{"/Vantorel/LFO/Wave"};
constexpr int menuX = 262, menuY = 318;

// The screen's pixels in an area, as raw RGB bytes (one byte a channel).
juce::MemoryBlock screenPixels (const juce::File& scratch, juce::Rectangle<int> area)
{
    juce::MemoryBlock pixels;
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" +
                          juce::String (area.getX()) + "+" + juce::String (area.getY());
    if (runTool ({"import", "-window", "root", "-crop", geometry, "-depth", "8", "rgb:" + scratch.getFullPathName()}))
        scratch.loadFileAsData (pixels);
    return pixels;
}

// How long the test waits for any one thing to happen (the page back after
// its process died, a step's effect, a picture holding still, a window
// showing, a repaint, a trace line). It goes on as soon as the thing has
// happened, so the bound costs time only when something fails; it is set for
// a heavily loaded machine, where the page's processes share one core with
// four busy loops and everything takes several times longer.
constexpr double waitBoundMs = 30000.0;

// Pictures of an area taken one after another (a timer tick apart): the area
// holds still once two in a row are the same.
struct StillPicture
{
    bool holds (const juce::File& scratch, juce::Rectangle<int> area)
    {
        auto picture = screenPixels (scratch, area);
        const bool still = ! picture.isEmpty() && picture == last;
        last = std::move (picture);
        return still;
    }

    juce::MemoryBlock last;
};

// The screen's pixels around the switch.
juce::MemoryBlock switchPixels (const juce::File& scratch)
{
    return screenPixels (scratch, {switchX - 30, switchY - 14, 60, 28});
}

// Pixels of two pictures of one area that differ by more than a trace in any
// channel; every pixel when the sizes differ.
int differingPixels (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    if (a.getSize() != b.getSize() || a.isEmpty())
        return static_cast<int> (std::max (a.getSize(), b.getSize()) / 3);
    const auto* p = static_cast<const uint8_t*> (a.getData());
    const auto* q = static_cast<const uint8_t*> (b.getData());
    int count = 0;
    for (size_t i = 0; i + 2 < a.getSize(); i += 3)
        if (std::abs (p[i] - q[i]) > 12 || std::abs (p[i + 1] - q[i + 1]) > 12 || std::abs (p[i + 2] - q[i + 2]) > 12)
            ++count;
    return count;
}

// The X server's screen (no window manager here: the editor may use all of it).
juce::Rectangle<int> screenBounds()
{
    juce::Rectangle<int> bounds;
    if (auto* display = XOpenDisplay (nullptr))
    {
        bounds.setSize (DisplayWidth (display, DefaultScreen (display)),
                        DisplayHeight (display, DefaultScreen (display)));
        XCloseDisplay (display);
    }
    return bounds;
}

constexpr int designWidth = 1651, designHeight = 922;

bool holdsTheDesignSize (juce::Rectangle<int> screen)
{
    return screen.getWidth() >= designWidth && screen.getHeight() >= designHeight;
}

// Why the size the editor opened at does not suit the screen, or nothing.
juce::String openingSizeFault (juce::Rectangle<int> opened, juce::Rectangle<int> screen)
{
    const int w = opened.getWidth(), h = opened.getHeight();
    if (holdsTheDesignSize (screen))
        return w == designWidth && h == designHeight ? juce::String() : juce::String ("not the design size");

    const double maxW = 0.85 * screen.getWidth(), maxH = 0.85 * screen.getHeight();
    if (w > maxW || h > maxH)
        return "larger than 85 % of the screen";
    if (std::abs (w - h * designWidth / (double)designHeight) > 2.0)
        return "off the design's aspect";
    if (w < maxW - 2.0 && h < maxH - 2.0)
        return "smaller than it need be";
    return {};
}

// Mouse and keyboard through the X server, as a user would.
bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command{"xdotool"};
    command.addArray (args);
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool clickAt (int x, int y)
{
    return xdotool ({"mousemove", juce::String (x), juce::String (y), "click", "1"});
}

// Design positions on the page at its start size (the stage at scale 1): the
// preset display, the second factory entry of the browser, the SAVE AS
// button and the delete control of the first user entry.
constexpr int presetDisplayX = 597, presetDisplayY = 62;
constexpr int secondFactoryEntryX = 826, secondFactoryEntryY = 319;
constexpr int saveAsButtonX = 1488, saveAsButtonY = 41;
constexpr int firstUserDeleteX = 1255, firstUserDeleteY = 743;

struct ParamRange
{
    double minValue = 0.0, maxValue = 1.0, interval = 0.0;
};

std::map<juce::String, ParamRange> readParameterTable (const juce::File& table)
{
    std::map<juce::String, ParamRange> ranges;
    juce::StringArray lines;
    table.readLines (lines);
    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;
        const auto cells = juce::StringArray::fromTokens (line, "\t", "");
        if (cells.size() >= 6)
            ranges[cells[0]] = {cells[3].getDoubleValue(), cells[4].getDoubleValue(), cells[5].getDoubleValue()};
    }
    return ranges;
}

// The factory preset file whose "name" is the given one.
juce::var findFactoryPreset (const juce::File& folder, const juce::String& name)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.krmpreset"))
    {
        const auto preset = juce::JSON::parse (file.loadFileAsString());
        if (preset.getProperty ("name", {}).toString() == name)
            return preset;
    }
    return {};
}

// The text between the first quotation marks after a marker in the log.
juce::String quotedAfter (const juce::String& log, const juce::String& marker)
{
    const auto rest = log.fromLastOccurrenceOf (marker, false, false);
    return rest.upToFirstOccurrenceOf ("\"", false, false);
}

// The preset walk: each step takes its actions one at a time, each at least
// 800 ms after the last and once the editor's area holds still (the page
// redraws in between), then waits for its trace line and checks.
struct PresetWalk
{
    PresetWalk (juce::AudioPluginInstance& pluginToUse, juce::File traceLogToUse, juce::File factoryFolderToUse,
                juce::File tableToUse, juce::File userFolderToUse, juce::File shotFolderToUse)
        : plugin (pluginToUse)
        , traceLog (std::move (traceLogToUse))
        , factoryFolder (std::move (factoryFolderToUse))
        , ranges (readParameterTable (tableToUse))
        , userFolder (std::move (userFolderToUse))
        , shotFolder (std::move (shotFolderToUse))
        , scratch (shotFolder.getChildFile ("walk.rgb"))
    {
        steps = {
            {"open the browser and click the second factory preset",
             {[] { return clickAt (presetDisplayX, presetDisplayY); },
              [this] { return shoot ("editor-browser.png") && clickAt (secondFactoryEntryX, secondFactoryEntryY); }},
             [this] { return log().contains ("[PRESETS] loaded \""); },
             [this] { return checkLoadedValues(); }},
            {"SAVE AS a new preset with the keyboard",
             {[] { return clickAt (saveAsButtonX, saveAsButtonY); },
              [this]
              {
                  return xdotool ({"key", "ctrl+a"}) && xdotool ({"type", "--delay", "40", savedName}) &&
                         xdotool ({"key", "Return"});
              }},
             [this] { return log().contains ("[PRESETS] saved \"" + savedName + "\""); },
             [this] { return checkSaved(); }},
            {"delete it from the browser's USER section",
             {[] { return clickAt (presetDisplayX, presetDisplayY); },
              [this] { return shoot ("editor-browser-user.png") && clickAt (firstUserDeleteX, firstUserDeleteY); }},
             [this] { return log().contains ("[PRESETS] deleted index "); },
             [this] { return checkDeleted(); }},
        };
    }

    // Called from the timer; returns true when the walk has ended.
    bool tick (double now)
    {
        if (next >= steps.size())
            return true;
        auto& step = steps[next];
        if (stepStartedAt == 0.0)
            stepStartedAt = now;
        if (actionsDone < step.actions.size())
        {
            if (now - lastActionAt < 800.0 ||
                (! editorArea.holds (scratch, {0, 0, designWidth, designHeight}) && now - lastActionAt < waitBoundMs))
                return false;
            lastActionAt = now;
            editorArea = {};
            if (! step.actions[actionsDone++]())
                return fail (step.name + ": the mouse or keyboard could not be driven");
            return false;
        }
        if (doneSeenAt == 0.0 && step.done())
            doneSeenAt = now;
        if (doneSeenAt > 0.0 && now - doneSeenAt > 800.0) // the page redraws after the editor's new state
        {
            if (! step.check())
                return fail (step.name);
            std::cout << "result: " << step.name << " ok\n";
            ++next;
            stepStartedAt = doneSeenAt = 0.0;
            actionsDone = 0;
            return next >= steps.size();
        }
        if (doneSeenAt == 0.0 && now - stepStartedAt > waitBoundMs)
            return fail (step.name + ": no trace line in time");
        return false;
    }

    bool passed() const { return next >= steps.size() && ! failed; }

private:
    struct Step
    {
        juce::String name;
        std::vector<std::function<bool()>> actions;
        std::function<bool()> done, check;
    };

    juce::String log() const { return traceLog.loadFileAsString().removeCharacters ("\r"); }

    bool shoot (const juce::String& name)
    {
        juce::ChildProcess shot;
        const auto file = shotFolder.getChildFile (name);
        shot.start (juce::StringArray{"import", "-window", "root", file.getFullPathName()});
        return shot.waitForProcessToFinish (20000) && file.existsAsFile();
    }

    bool fail (const juce::String& why)
    {
        std::cout << "result: FAILED " << why << "\n";
        failed = true;
        next = steps.size();
        return true;
    }

    // Every value of the loaded preset file has reached its host parameter.
    bool checkLoadedValues()
    {
        const auto name = quotedAfter (log(), "[PRESETS] loaded \"");
        const auto preset = findFactoryPreset (factoryFolder, name);
        auto* values = preset.getProperty ("values", {}).getDynamicObject();
        if (values == nullptr)
        {
            std::cout << "result: no factory preset file named \"" << name << "\"\n";
            return false;
        }

        int compared = 0, differing = 0;
        for (auto* parameter : plugin.getParameters())
        {
            const auto path = parameter->getName (200);
            const auto found = ranges.find (path);
            if (! values->hasProperty (path) || found == ranges.end())
                continue;
            const auto& range = found->second;
            auto value = juce::jlimit (range.minValue, range.maxValue, (double)values->getProperty (path));
            if (range.interval > 0.0)
                value = range.minValue + std::round ((value - range.minValue) / range.interval) * range.interval;
            const auto width = range.maxValue - range.minValue;
            const auto expected = width > 0.0 ? (value - range.minValue) / width : 0.0;
            ++compared;
            if (std::abs (parameter->getValue() - expected) > 1e-3)
            {
                ++differing;
                std::cout << "result: " << path << " is " << parameter->getValue() << ", the preset says " << expected
                          << "\n";
            }
        }
        std::cout << "result: loaded \"" << name << "\", " << compared << " values compared\n";
        return compared > 10 && differing == 0;
    }

    bool checkSaved()
    {
        const auto path = log()
                              .fromLastOccurrenceOf ("[PRESETS] saved \"" + savedName + "\" to ", false, false)
                              .upToFirstOccurrenceOf ("\n", false, false);
        savedFile = juce::File (path);
        const bool inFolder = savedFile.existsAsFile() && savedFile.getParentDirectory() == userFolder;
        const bool listed = log().contains ("[PRESETS] state pushed: current=" + savedName + " (");
        std::cout << "result: saved " << path << (inFolder ? "" : " (not in the user folder)")
                  << (listed ? "" : " (no state with it pushed)") << "\n";
        return inFolder && listed;
    }

    bool checkDeleted()
    {
        shoot ("editor-after-delete.png");
        const bool gone = ! savedFile.existsAsFile() &&
                          userFolder.findChildFiles (juce::File::findFiles, false, "*.krmpreset").isEmpty();
        std::cout << "result: the saved file is " << (gone ? "gone" : "still there") << "\n";
        return gone;
    }

    juce::AudioPluginInstance& plugin;
    juce::File traceLog, factoryFolder;
    std::map<juce::String, ParamRange> ranges;
    juce::File userFolder, shotFolder, scratch, savedFile;
    StillPicture editorArea;
    const juce::String savedName{"E2E Sketch"};
    std::vector<Step> steps;
    size_t next = 0, actionsDone = 0;
    double stepStartedAt = 0.0, lastActionAt = 0.0, doneSeenAt = 0.0;
    bool failed = false;
};

// Another window over the page, and one of the page's tooltips: once each has
// gone, the area it covered must look as before, within the wait bound (the
// page itself does not change meanwhile, so nothing else would repaint it).
struct RepaintChecks
{
    explicit RepaintChecks (juce::File shotFolderToUse)
        : shotFolder (std::move (shotFolderToUse))
        , scratch (shotFolder.getChildFile ("repaint.rgb"))
        , display (XOpenDisplay (nullptr))
    {
    }

    ~RepaintChecks()
    {
        cover.kill();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Called from the timer; returns true when both checks have ended.
    bool tick (double now)
    {
        if (ended)
            return true;
        if (phaseStartedAt == 0.0)
            phaseStartedAt = now;
        const auto inPhase = now - phaseStartedAt;

        switch (phase)
        {
            case Phase::coverStill:
                if (! waitForStillPicture (coverArea))
                    return inPhase > waitBoundMs && stop ("the page did not hold still before the cover");
                if (! cover.start (juce::StringArray{"xmessage", "-geometry", coverGeometry, "a window over the page"}))
                    return stop ("xmessage could not be started");
                return next (Phase::covered, now);

            case Phase::covered:
                if (differingPixels (before, screenPixels (scratch, coverArea)) <
                    coverArea.getWidth() * coverArea.getHeight() / 2)
                    return inPhase > waitBoundMs && stop ("the other window did not appear over the page");
                cover.kill();
                return next (Phase::uncovered, now);

            case Phase::uncovered:
                if (! repaintedOrTimedOut (coverArea, before, inPhase, "another window"))
                    return false;
                xdotool ({"mousemove", juce::String (awayX), juce::String (awayY)});
                return next (Phase::tooltipStill, now);

            case Phase::tooltipStill:
                if (! waitForStillPicture (screenArea))
                    return inPhase > waitBoundMs && stop ("the page did not hold still before the tooltip");
                viewableBeforeTooltip = viewableTopLevelWindows();
                xdotool ({"mousemove", juce::String (tempoX), juce::String (tempoY)});
                return next (Phase::tooltipShown, now);

            case Phase::tooltipShown:
                tooltipArea = newOverrideRedirectWindow();
                if (tooltipArea.isEmpty())
                    return inPhase > waitBoundMs && stop ("no tooltip appeared over the tempo display");
                xdotool ({"mousemove", juce::String (awayX), juce::String (awayY)});
                return next (Phase::tooltipGone, now);

            case Phase::tooltipGone:
                if (! repaintedOrTimedOut (tooltipArea, crop (before, screenArea, tooltipArea), inPhase, "a tooltip"))
                    return false;
                ended = true;
                return true;
        }
        return stop ("unknown step");
    }

    bool passed() const { return ended && failures.isEmpty(); }

private:
    enum class Phase
    {
        coverStill,
        covered,
        uncovered,
        tooltipStill,
        tooltipShown,
        tooltipGone,
    };

    bool next (Phase nextPhase, double now)
    {
        phase = nextPhase;
        phaseStartedAt = now;
        still = {};
        return false;
    }

    void fail (const juce::String& why)
    {
        failures.add (why);
        std::cout << "result: FAILED " << why << "\n";
    }

    // Ends the checks where the next step cannot follow.
    bool stop (const juce::String& why)
    {
        fail (why);
        ended = true;
        return true;
    }

    // Two pictures of the area in a row (one timer tick apart) are the same:
    // the last becomes the picture to compare with.
    bool waitForStillPicture (juce::Rectangle<int> area)
    {
        if (! still.holds (scratch, area))
            return false;
        before = still.last;
        return true;
    }

    // True once the area looks as before (a repaint takes a frame or two), or
    // after the bound, when it is recorded as a failure with pictures to look
    // at.
    bool repaintedOrTimedOut (juce::Rectangle<int> area, const juce::MemoryBlock& expected, double inPhase,
                              const juce::String& what)
    {
        const auto now = screenPixels (scratch, area);
        const auto differing = differingPixels (expected, now);
        if (differing <= area.getWidth() * area.getHeight() / 200)
        {
            std::cout << "result: the page repainted what " << what << " uncovered (" << area.toString() << ") within "
                      << juce::roundToInt (inPhase) << " ms\n";
            return true;
        }
        if (inPhase <= waitBoundMs)
            return false;

        const auto name = area == coverArea ? juce::String ("uncovered") : juce::String ("tooltip-gone");
        const auto size = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight());
        for (const auto& [picture, suffix] : {std::pair{&expected, "before"}, std::pair{&now, "after"}})
        {
            scratch.replaceWithData (picture->getData(), picture->getSize());
            runTool ({"convert", "-size", size, "-depth", "8", "rgb:" + scratch.getFullPathName(),
                      shotFolder.getChildFile ("editor-" + name + "-" + suffix + ".png").getFullPathName()});
        }
        fail ("after " + what + " went, " + juce::String (differing) + " of " +
              juce::String (area.getWidth() * area.getHeight()) + " pixels of " + area.toString() +
              " still differ from before (editor-" + name + "-before.png and -after.png)");
        return true;
    }

    static juce::MemoryBlock crop (const juce::MemoryBlock& picture, juce::Rectangle<int> of, juce::Rectangle<int> area)
    {
        juce::MemoryBlock part;
        area = area.getIntersection (of);
        if (picture.getSize() != static_cast<size_t> (of.getWidth() * of.getHeight() * 3))
            return part;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            part.append (static_cast<const char*> (picture.getData()) +
                             ((y - of.getY()) * of.getWidth() + area.getX() - of.getX()) * 3,
                         static_cast<size_t> (area.getWidth() * 3));
        return part;
    }

    std::vector<Window> viewableTopLevelWindows() const
    {
        std::vector<Window> viewable;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (display == nullptr ||
            XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return viewable;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                viewable.push_back (children[i]);
        }
        XFree (children);
        return viewable;
    }

    // A pop-up window (override-redirect, as tooltips are) shown since the
    // pointer moved, on screen with its border.
    juce::Rectangle<int> newOverrideRedirectWindow() const
    {
        for (auto window : viewableTopLevelWindows())
        {
            XWindowAttributes attributes;
            if (std::find (viewableBeforeTooltip.begin(), viewableBeforeTooltip.end(), window) !=
                    viewableBeforeTooltip.end() ||
                XGetWindowAttributes (display, window, &attributes) == 0 || ! attributes.override_redirect)
                continue;
            const int border = attributes.border_width;
            return juce::Rectangle<int> (attributes.x, attributes.y, attributes.width + 2 * border,
                                         attributes.height + 2 * border)
                .getIntersection (screenArea);
        }
        return {};
    }

    // The rectangle the other window covers, on the panel's middle; the
    // tempo display (a tooltip, and no change of its own under the pointer);
    // a place off the editor for the pointer.
    const juce::Rectangle<int> coverArea{500, 300, 602, 302};
    const juce::String coverGeometry{"600x300+500+300"}; // xmessage adds a border of one pixel
    const juce::Rectangle<int> screenArea{0, 0, 1700, 960};
    static constexpr int tempoX = 1234, tempoY = 63;
    static constexpr int awayX = 1690, awayY = 950;

    juce::File shotFolder, scratch;
    Display* display;
    juce::ChildProcess cover;
    Phase phase = Phase::coverStill;
    double phaseStartedAt = 0.0;
    StillPicture still;
    juce::MemoryBlock before;
    std::vector<Window> viewableBeforeTooltip;
    juce::Rectangle<int> tooltipArea;
    juce::StringArray failures;
    bool ended = false;
};

// The page's life when its processes die, in a host that keeps the editor
// when its window closes (it hides the window, as Ardour does): the page's
// web process is killed after each full state sync until the editor stops
// loading the page again; the window is hidden and shown, and the page must
// come back; the helper process is killed, the host changes a parameter while
// it is gone (a message to a helper that has gone must not end the host), and
// the page must come back with that value; the window is hidden and shown
// once more, which loads nothing while the page lives. Every later check runs
// on the page brought back last.
struct PageLifeWalk
{
    PageLifeWalk (juce::AudioPluginInstance& pluginToUse, juce::Component& windowToUse, juce::File traceLogToUse)
        : plugin (pluginToUse)
        , window (windowToUse)
        , traceLog (std::move (traceLogToUse))
    {
        steps = {
            {"the page ready", 0, [this] { return fullSyncs() >= 1; }, [this] { return killPage(); }},
            {"the page back after its web process died", 0, [this] { return fullSyncs() >= 2; },
             [this] { return killPage(); }},
            {"the page back after its web process died twice", 0, [this] { return fullSyncs() >= 3; },
             [this] { return killPage(); }},
            {"the page not loaded again after its web process died three times", 1500,
             [this] { return log().contains ("[LOOP GUARD] web process ended #3"); },
             [this] { return ! log().contains ("[PAGE] load #4") && hide(); }},
            {"the window hidden", 1000, [] { return true; }, [this] { return show(); }},
            {"the page back after the window was shown again", 0, [this] { return fullSyncs() >= 4; },
             [this] { return killHelper(); }},
            {"the helper gone", 0, [this] { return ! isRunning (killedHelper); },
             [this] { return changeHostParameter(); }},
            {"the page back with the host's change after the helper died", 0, [this] { return fullSyncs() >= 5; },
             [this] { return syncCarriedTheChange() && hide(); }},
            {"the window hidden again", 1000, [] { return true; }, [this] { return show(); }},
            {"nothing loaded when the window of a live page was shown again", 1500, [] { return true; },
             [this] { return fullSyncs() == 5 && ! log().contains ("[PAGE] load #6"); }},
        };
    }

    // Called from the timer; returns true when the walk has ended.
    bool tick (double now)
    {
        if (next >= steps.size())
            return true;
        auto& step = steps[next];
        if (stepStartedAt == 0.0)
            stepStartedAt = now;
        if (now - stepStartedAt < step.leastMs)
            return false;
        if (! step.reached())
        {
            if (now - stepStartedAt > step.leastMs + waitBoundMs)
                return fail (step.name + ": not within " + juce::String (juce::roundToInt (waitBoundMs / 1000.0)) +
                             " s");
            return false;
        }
        noteHelpers();
        if (! step.then())
            return fail (step.name);
        std::cout << "result: " << step.name << " after " << juce::roundToInt (now - stepStartedAt) << " ms\n";
        ++next;
        stepStartedAt = 0.0;
        return next >= steps.size();
    }

    bool passed() const { return next >= steps.size() && ! failed; }

    juce::Array<int> helpersSeen;
    int mostHelpersAtOnce = 0;

private:
    struct Step
    {
        juce::String name;
        double leastMs;
        std::function<bool()> reached, then;
    };

    juce::String log() const { return traceLog.loadFileAsString().removeCharacters ("\r"); }

    int fullSyncs() const
    {
        juce::StringArray lines;
        lines.addLines (log());
        int count = 0;
        for (const auto& line : lines)
            if (line.startsWith ("[UI READY] full state sync sent"))
                ++count;
        return count;
    }

    void noteHelpers()
    {
        const auto running = runningHelpers();
        mostHelpersAtOnce = std::max (mostHelpersAtOnce, running.size());
        for (auto pid : running)
            helpersSeen.addIfNotAlreadyThere (pid);
    }

    // The page's web process (the engine's WebKitWebProcess, a child of the
    // helper) ends as a crash would end it.
    bool killPage()
    {
        int killed = 0;
        for (auto helper : runningHelpers())
            for (auto pid : childProcesses (helper, "WebKitWebProces"))
                if (::kill (pid, SIGKILL) == 0)
                    ++killed;
        return killed > 0;
    }

    bool killHelper()
    {
        const auto running = runningHelpers();
        killedHelper = running.size() == 1 ? running[0] : 0;
        return killedHelper > 0 && ::kill (killedHelper, SIGKILL) == 0;
    }

    bool hide()
    {
        window.setVisible (false);
        return true;
    }

    bool show()
    {
        window.setVisible (true);
        return true;
    }

    juce::AudioProcessorParameter* cutoff() const
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (256) == "/Vantorel/VCF/Cutoff")
                return parameter;
        return nullptr;
    }

    bool changeHostParameter()
    {
        auto* parameter = cutoff();
        if (parameter == nullptr)
            return false;
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.8f : 0.2f);
        return true;
    }

    // The value of the parameter that the full state sync after a page's
    // "uiReady" sent.
    juce::String cutoffSentAfter (const juce::String& ready) const
    {
        const juce::String sent{"[DSP->UI] path=/Vantorel/VCF/Cutoff value="};
        const auto since = log().fromFirstOccurrenceOf (ready + "\n", false, false);
        return since.contains (sent)
                   ? since.fromFirstOccurrenceOf (sent, false, false).upToFirstOccurrenceOf ("\n", false, false)
                   : juce::String();
    }

    bool syncCarriedTheChange() const
    {
        const auto before = cutoffSentAfter ("[READY] uiReady #4");
        const auto after = cutoffSentAfter ("[READY] uiReady #5");
        std::cout << "result: the filter cutoff sent " << before << " before the helper died, " << after << " after\n";
        return before.isNotEmpty() && after.isNotEmpty() && before != after;
    }

    bool fail (const juce::String& why)
    {
        std::cout << "result: FAILED " << why << "\n";
        failed = true;
        next = steps.size();
        return true;
    }

    juce::AudioPluginInstance& plugin;
    juce::Component& window;
    juce::File traceLog;
    std::vector<Step> steps;
    size_t next = 0;
    double stepStartedAt = 0.0;
    int killedHelper = 0;
    bool failed = false;
};

// What the plug-in tells its host besides plain value changes: edit gestures,
// and "my state changed" (a VST3 setDirty). A host takes either as the user
// editing, and marks a preset it has just loaded as modified.
struct HostEditCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        dirty += details.nonParameterStateChanged ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    int gestures = 0, dirty = 0;
};

struct Run : private juce::Timer
{
    Run (juce::AudioPluginInstance& pluginToUse, juce::File traceLogToUse, juce::File screenshotToUse, double timeout,
         std::unique_ptr<PresetWalk> walkToUse)
        : plugin (pluginToUse)
        , traceLog (std::move (traceLogToUse))
        , screenshot (std::move (screenshotToUse))
        , deadline (juce::Time::getMillisecondCounterHiRes() + timeout * 1000.0)
        , walk (std::move (walkToUse))
        , repaints (screenshot.getParentDirectory())
    {
        window = std::make_unique<juce::DocumentWindow> ("Vantorel", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        editor = plugin.createEditorIfNeeded();
        openedAt = editor->getLocalBounds();
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        pageLife = std::make_unique<PageLifeWalk> (plugin, *window, traceLog);
        startTimer (100);
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // First the page's processes die and the window is hidden and shown;
        // every check below then runs on the page that came back last.
        if (readySeenAt == 0.0 && pageLife->tick (now))
        {
            if (! pageLife->passed())
            {
                stopTimer();
                finish();
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            readySeenAt = now;
        }

        // Give the page time to paint after it reported ready (the engine
        // rasterises the panel's sprites and canvases only after that, and a
        // software-rendered first paint under Xvfb takes a few seconds): at
        // least 5 s, and until the screen holds still. The screenshot shows
        // the editor as it opens; then the switch round trip, then the preset
        // walk.
        if (readySeenAt > 0.0 && now - readySeenAt > 5000.0 && ! screenshotTried &&
            (wholeScreen.holds (screenshot.getSiblingFile ("screen.rgb"), screen) || now - readySeenAt > waitBoundMs))
        {
            screenshotTried = true;
            juce::ChildProcess shot;
            const juce::StringArray command{"import", "-window", "root", screenshot.getFullPathName()};
            shotTaken = shot.start (command) && shot.waitForProcessToFinish (20000) && shot.getExitCode() == 0 &&
                        screenshot.existsAsFile();
            lastStepAt = now;
        }

        if (screenshotTried && step < stepCount && clicksRun && readyForStep (now))
        {
            lastStepAt = now;
            effectShownAt = 0.0;
            runStep (step++);
        }

        const bool walked =
            screenshotTried &&
            (! clicksRun || (step == stepCount && repaints.tick (now) && (walk == nullptr || walk->tick (now))));
        if (walked || now > deadline)
        {
            stopTimer();
            finish();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    juce::AudioProcessorParameter* findParameter (const juce::String& path) const
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (256) == path)
                return parameter;
        return nullptr;
    }

    // 0: a click on the page's switch; 1: the host parameter and the log
    // followed, the host sets the parameter back; 2: the page's switch
    // changed, then a click on a menu box; 3: the menu's host parameter and
    // the label it sent, then the host loads the state from before the
    // clicks; 4: the menu went back, reached the page, and nothing came back.
    static constexpr int stepCount = 5;

    // The first step runs at once; each later one once the previous step's
    // effect has shown where the checks look and 700 ms have passed since
    // (well over the editor's 33 ms timer, so that anything the page would
    // wrongly send back has come), or after the bound, when the checks record
    // what did not follow.
    bool readyForStep (double now)
    {
        if (step == 0)
            return true;
        if (effectShownAt == 0.0 && stepEffectShown (step - 1))
            effectShownAt = now;
        return (effectShownAt > 0.0 && now - effectShownAt > 700.0) || now - lastStepAt > waitBoundMs;
    }

    bool stepEffectShown (int index)
    {
        switch (index)
        {
            case 0:
                return switchClickReachedHost() && switchPixels (switchScratch()) != beforeClick;
            case 1:
                return hostChangeSentToPage() && switchPixels (switchScratch()) != afterClick;
            case 2:
                return menuClickReachedHost();
            default:
                return stateLoadSentToPage();
        }
    }

    juce::File switchScratch() const { return screenshot.getSiblingFile ("switch.rgb"); }

    bool switchClickReachedHost() const
    {
        auto* parameter = findParameter (switchPath);
        return parameter != nullptr && parameter->getValue() > 0.5f &&
               traceLog.loadFileAsString().contains ("[UI->DSP] path=" + switchPath);
    }

    bool hostChangeSentToPage() const
    {
        return traceLog.loadFileAsString()
            .substring (logBeforeHostChange)
            .contains ("[DSP->UI] path=" + switchPath + " value=0.0000");
    }

    bool menuClickReachedHost() const
    {
        auto* menu = findParameter (menuPath);
        return menu != nullptr && std::abs (menu->getValue() - 1.0f / 3.0f) < 1.0e-4f &&
               traceLog.loadFileAsString().contains ("[UI->DSP] path=" + menuPath + " rawValue=Saw ");
    }

    bool stateLoadSentToPage() const
    {
        auto* menu = findParameter (menuPath);
        return menu != nullptr && menu->getValue() < 1.0e-4f &&
               traceLog.loadFileAsString()
                   .substring (logBeforeStateLoad)
                   .contains ("[DSP->UI] path=" + menuPath + " value=0.0000");
    }

    void runStep (int index)
    {
        const auto scratch = switchScratch();
        auto* parameter = findParameter (switchPath);

        if (index == 0)
        {
            plugin.getStateInformation (stateBeforeClicks);
            beforeClick = switchPixels (scratch);
            runTool ({"xdotool", "mousemove", juce::String (switchX), juce::String (switchY), "click", "1", "mousemove",
                      "1", "1"});
        }
        else if (index == 1)
        {
            afterClick = switchPixels (scratch);
            pageReachedHost = switchClickReachedHost();
            logBeforeHostChange = traceLog.loadFileAsString().length();
            if (parameter != nullptr)
                parameter->setValueNotifyingHost (0.0f);
        }
        else if (index == 2)
        {
            const auto afterHost = switchPixels (scratch);
            hostReachedPage =
                hostChangeSentToPage() && ! afterHost.isEmpty() && afterHost != afterClick && afterClick != beforeClick;
            runTool ({"xdotool", "mousemove", juce::String (menuX), juce::String (menuY), "click", "1", "mousemove",
                      "1", "1"});
        }
        else if (index == 3)
        {
            menuReachedHost = menuClickReachedHost();

            logBeforeStateLoad = traceLog.loadFileAsString().length();
            plugin.addListener (&hostEdits);
            plugin.setStateInformation (stateBeforeClicks.getData(), (int)stateBeforeClicks.getSize());
        }
        else
        {
            plugin.removeListener (&hostEdits);
            const auto sinceLoad = traceLog.loadFileAsString().substring (logBeforeStateLoad);
            stateLoadReachedPage = stateLoadSentToPage();
            stateLoadSentNoEdits =
                hostEdits.gestures == 0 && hostEdits.dirty == 0 && ! sinceLoad.contains ("[UI->DSP]");
            if (! stateLoadSentNoEdits)
                std::cout << "after the state load: " << hostEdits.gestures << " gesture calls, " << hostEdits.dirty
                          << " state-changed calls, page changes sent:\n"
                          << sinceLoad << "\n";
        }
    }

    void finish()
    {
        window->clearContentComponent();
        delete editor;
        editor = nullptr;
        window.reset();

        // The editor's destructor closes the pipe and waits for the helper.
        helpersEnded = true;
        for (auto pid : pageLife->helpersSeen)
            helpersEnded = helpersEnded && ! processExists (pid);
    }

    bool walkPassed() const { return walk == nullptr || walk->passed(); }

    juce::AudioPluginInstance& plugin;
    juce::File traceLog, screenshot;
    const juce::Rectangle<int> screen = screenBounds();
    const bool clicksRun = holdsTheDesignSize (screen);
    juce::Rectangle<int> openedAt;
    double deadline;
    std::unique_ptr<PresetWalk> walk;
    RepaintChecks repaints;
    std::unique_ptr<PageLifeWalk> pageLife;
    double readySeenAt = 0.0;
    StillPicture wholeScreen;
    double lastStepAt = 0.0;
    double effectShownAt = 0.0;
    int step = 0;
    int logBeforeHostChange = 0;
    int logBeforeStateLoad = 0;
    juce::MemoryBlock stateBeforeClicks;
    HostEditCounter hostEdits;
    bool stateLoadReachedPage = false;
    bool stateLoadSentNoEdits = false;
    juce::MemoryBlock beforeClick, afterClick;
    bool pageReachedHost = false;
    bool hostReachedPage = false;
    bool menuReachedHost = false;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    bool screenshotTried = false;
    bool shotTaken = false;
    bool helpersEnded = false;
};

int run (const juce::StringArray& args)
{
    if (args.size() != 4 && args.size() != 7)
    {
        std::cerr << "usage: vantorel-open-editor <bundle.vst3> <trace log> <screenshot.png> <timeout seconds>\n"
                     "                            [<factory preset folder> <parameter table> <user preset folder>]\n";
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
    std::unique_ptr<PresetWalk> walk;
    if (args.size() == 7)
        walk = std::make_unique<PresetWalk> (*plugin, cwd.getChildFile (args[1]), cwd.getChildFile (args[4]),
                                             cwd.getChildFile (args[5]), cwd.getChildFile (args[6]),
                                             cwd.getChildFile (args[2]).getParentDirectory());
    Run runState (*plugin, cwd.getChildFile (args[1]), cwd.getChildFile (args[2]), args[3].getDoubleValue(),
                  std::move (walk));
    juce::MessageManager::getInstance()->runDispatchLoop();

    const auto sizeFault = openingSizeFault (runState.openedAt, runState.screen);
    std::cout << "result: editor opened at " << runState.openedAt.getWidth() << "x" << runState.openedAt.getHeight()
              << " on a screen of " << runState.screen.getWidth() << "x" << runState.screen.getHeight()
              << (sizeFault.isEmpty() ? juce::String() : ": FAILED " + sizeFault) << "\n";

    const auto& pageLife = *runState.pageLife;
    std::cout << "result: page life walk " << (pageLife.passed() ? "passed" : "failed") << "\n"
              << "result: helper processes seen " << pageLife.helpersSeen.size() << ", at most "
              << pageLife.mostHelpersAtOnce << " at once\n"
              << "result: screenshot " << (runState.shotTaken ? "taken" : "missing") << "\n"
              << "result: helpers ended after close " << (runState.helpersEnded ? "yes" : "no") << "\n";
    if (! runState.clicksRun)
        std::cout << "result: clicks, repaint checks and preset walk left out: the screen is smaller than the "
                     "design size, at which their positions hold\n";
    else
        std::cout << "result: page change reached the host " << (runState.pageReachedHost ? "yes" : "no") << "\n"
                  << "result: host change reached the page " << (runState.hostReachedPage ? "yes" : "no") << "\n"
                  << "result: menu click reached the host " << (runState.menuReachedHost ? "yes" : "no") << "\n"
                  << "result: host state load reached the page " << (runState.stateLoadReachedPage ? "yes" : "no")
                  << "\n"
                  << "result: host state load sent no edits back " << (runState.stateLoadSentNoEdits ? "yes" : "no")
                  << "\n"
                  << "result: uncovered areas repainted " << (runState.repaints.passed() ? "yes" : "no") << "\n";
    if (runState.walk != nullptr && runState.clicksRun)
        std::cout << "result: preset walk " << (runState.walkPassed() ? "passed" : "failed") << "\n";

    const bool clicksPassed = runState.pageReachedHost && runState.hostReachedPage && runState.menuReachedHost &&
                              runState.stateLoadReachedPage && runState.stateLoadSentNoEdits &&
                              runState.repaints.passed() && runState.walkPassed();
    const bool passed = sizeFault.isEmpty() && pageLife.passed() && pageLife.mostHelpersAtOnce == 1 &&
                        runState.shotTaken && runState.helpersEnded && (clicksPassed || ! runState.clicksRun);
    plugin.reset();
    return passed ? 0 : 1;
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
