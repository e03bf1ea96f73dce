/*
 * Hosts the plug-in's page in a web view and bridges it to the processor. The constructor indexes
 * the parameters by ID, opens the optional trace log, builds the web view with its resource
 * provider and page event handlers, sizes the editor and loads the page. A 33 ms timer then drives
 * the rest. When the page or its helper process dies, the page is brought back only while the
 * shared rate bounds have room; otherwise the panel stays gone until the host shows the editor
 * again. resized() keeps the window near the design aspect with at most one posted correction per
 * resize, and stops correcting after a resize storm.
 */
#include "editor/VantorelAudioProcessorEditor.h"

#include "core/LogFolder.h"
#include "core/LogText.h"
#include "core/VantorelAudioProcessor.h"
#include "editor/PageBridgeScript.h"
#include "editor/PagePayload.h"
#include "editor/ScreenWorkArea.h"
#include "editor/ServedResources.h"
#include "presets/PresetFile.h"

#include <cmath>

namespace
{
const juce::String versionText{"1.0.0"};
// Joined with versionText by getBuildText, which also names the web view's data folder, so each
// build keeps its own engine data.
const juce::String buildStamp{"20261008051754"};
// The same ratio as designWidth by designHeight, about 1.79, used both for drag constraints and
// for the off-aspect check in resized().
constexpr double designAspect = 1651.0 / 922.0;

} // namespace

// Carries a size correction out of resized() so it is applied later from the message queue, not
// while the host is still inside its own resize.
struct VantorelAudioProcessorEditor::ResizeCorrectionMessage : public juce::Message
{
    ResizeCorrectionMessage (VantorelAudioProcessorEditor& editor, int widthToUse, int heightToUse)
        : target (&editor)
        , width (widthToUse)
        , height (heightToUse)
    {
    }

    void messageCallback() override
    {
        // The SafePointer is null when the editor was deleted before delivery. The storm flag is
        // read at delivery, so a storm tripped after posting still cancels it.
        if (auto* editor = target.getComponent())
            if (! editor->resizeStormTripped)
                editor->setSize (width, height);
    }

    juce::Component::SafePointer<VantorelAudioProcessorEditor> target;
    int width, height;
};

//==============================================================================
VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& processor)
    : AudioProcessorEditor (processor)
    , processorRef (processor)
{
    // Only ranged parameters are indexed, keyed by parameter ID; an ID seen twice keeps the later
    // pointer.
    for (auto* parameter : processorRef.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            paramsByPath[ranged->getParameterID()] = ranged;

    // Without a log folder traceLogger stays null, and trace and logUnprefixed then write nothing.
    if (const auto folder = openPrivateLogFolder(); folder != juce::File())
        traceLogger =
            std::make_unique<juce::FileLogger> (folder.getChildFile ("ui_trace.log"), "Vantorel UI<->DSP trace");

    // The last six hex digits of the processor's address tag each line, so editors of different
    // instances sharing one log can be told apart, and reopened editors of one instance share a
    // tag.
    auto address =
        juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (&processorRef)));
    tracePrefix = "[ed " + address.getLastCharacters (6) + "] ";

    double displayScale = 1.0;
    if (auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        displayScale = primary->scale;

    trace ("[EDITOR] constructed; WebView2 runtime " + getWebView2RuntimeVersion() + "; primary display scale " +
           juce::String (displayScale, 2) + "; build " + getBuildText());

    webView = std::make_unique<VantoWebView> (makeWebViewOptions());
    // Records the engine's first start in helperStarts, so later restarts share the minute's bound
    // with it.
    helperStarts.take (juce::Time::getMillisecondCounter());
    webView->onLinkOpened = [this] (const juce::String& url)
    { logUnprefixed ("[LINK] opened in system browser: " + logSafe (url)); };
    // The guard's result decides the navigation: false refuses the load.
    webView->onPageAboutToLoad = [this] (const juce::String& url) { return pageLoadGuard (url); };
    webView->onPageProcessEnded = [this] (const juce::String& reason) { pageProcessEnded (reason); };
    webView->onEngineEnded = [this] (const juce::String& reason) { helperProcessEnded (reason); };
    webView->onMessageRefused = [this] (const juce::String& reason)
    { logUnprefixed ("[BRIDGE] message from the web view refused unread: " + reason); };
    addAndMakeVisible (*webView);
    webView->toFront (false);

    // A quarter to twice the design size: 1651/4 ≈ 412, 922/4 ≈ 230, 2×1651 = 3302, 2×922 = 1844.
    sizeConstrainer.setSizeLimits (412, 230, 3302, 1844);
    sizeConstrainer.dragAspect = designAspect;
    // Re-arms the single aspect correction after each finished user drag.
    sizeConstrainer.onResizeEnd = [this] { aspectCorrectionDone = false; };

    setResizable (true, true);
    setConstrainer (&sizeConstrainer);
    // A host takes the opening size as its window's size, and some as its
    // smallest: on a small screen the panel must open small enough to be
    // reached whole.
    const auto workArea = getWorkAreaOfScreenUnderPointer();
    const auto opening = sizeConstrainer.getOpeningSize ({designWidth, designHeight}, workArea);
    if (opening.getWidth() != designWidth || opening.getHeight() != designHeight)
        trace ("[SIZE] opening at " + juce::String (opening.getWidth()) + "x" + juce::String (opening.getHeight()) +
               " to fit the screen's work area of " + juce::String (workArea.getWidth()) + "x" +
               juce::String (workArea.getHeight()));
    setSize (opening.getWidth(), opening.getHeight());

    // Loaded only after the size is set; this first load passes through pageLoadGuard and takes
    // one of its slots.
    webView->goToURL (VantoWebView::getResourceProviderRoot());

    startTimer (33);
}

// Order matters: the timer stops first so no tick touches a half-destroyed web view, the
// constrainer is detached before the member it points to is destroyed, and the logger goes last so
// teardown callbacks can still log.
VantorelAudioProcessorEditor::~VantorelAudioProcessorEditor()
{
    stopTimer();
    fileChooser.reset();
    webView.reset();
    setConstrainer (nullptr);
    traceLogger.reset();
}

//==============================================================================
juce::String VantorelAudioProcessorEditor::getWebView2RuntimeVersion()
{
    const auto version = getHelperWebViewRuntimeVersion();
    return version.isNotEmpty() ? version : juce::String ("not installed / unavailable");
}

juce::String VantorelAudioProcessorEditor::getBuildText()
{
    return versionText + "-" + buildStamp;
}

juce::File VantorelAudioProcessorEditor::getTraceLogFile()
{
    const auto folder = openPrivateLogFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("ui_trace.log");
}

juce::String VantorelAudioProcessorEditor::logSafe (const juce::String& text)
{
    return logSafeText (text);
}

// A JSON string, which a script reads as the same text: the preset writer's
// escaping (every control character as JSON has it; the framework's writer
// gives U+0007 as "\a", which a script reads as the letter), and the two line
// separators that older engines do not accept inside string literals.
juce::String VantorelAudioProcessorEditor::toScriptString (const juce::String& text)
{
    const auto escaped = jsonEscapeString (text.toStdString());
    // The line separators are replaced after JSON escaping, so the backslashes added here are not
    // escaped a second time.
    return "\"" +
           juce::String::fromUTF8 (escaped.data(), (int)escaped.size())
               .replace (juce::String::charToString (0x2028), "\\u2028")
               .replace (juce::String::charToString (0x2029), "\\u2029") +
           "\"";
}

juce::String VantorelAudioProcessorEditor::toScriptNumber (double value, int decimals)
{
    // NaN and infinities become 0, so a script never receives a number that JSON lacks.
    return juce::String (std::isfinite (value) ? value : 0.0, decimals);
}

void VantorelAudioProcessorEditor::trace (const juce::String& message)
{
    if (traceLogger != nullptr)
        traceLogger->logMessage (tracePrefix + message);
}

void VantorelAudioProcessorEditor::logUnprefixed (const juce::String& message)
{
    if (traceLogger != nullptr)
        traceLogger->logMessage (message);
}

//==============================================================================
namespace
{
// One for every editor in the process, so an editor opened again or another
// instance's finds the user folder already read. Scans run on the message
// thread only.
UserPresetScanCache& userPresetScanCache()
{
    // A function-local static is built on first use and lives until the process ends.
    static UserPresetScanCache cache;
    return cache;
}
} // namespace

juce::File VantorelAudioProcessorEditor::getUserPresetFolder()
{
    return getUserPresetFolderPath();
}

void VantorelAudioProcessorEditor::rescanPresets()
{
    // A user file's name may hold a line break: each message stays one line.
    const PresetLogFunction log = [this] (const juce::String& line) { logUnprefixed (logSafe (line)); };

    // Factory entries come first, so a lookup by name alone prefers a factory preset over a user
    // preset with the same name.
    presets = scanFactoryPresets (getEmbeddedResourceTable(), log);
    for (auto& entry : scanUserPresets (getUserPresetFolder(), processorRef.getPresetSchema().pluginName, log,
                                        &userPresetScanCache()))
        presets.push_back (std::move (entry));

    // Entries added or removed before the current one move it: the index
    // follows it, so the page, the steps and a delete all mean the same entry.
    syncCurrentPresetIndex();
}

void VantorelAudioProcessorEditor::syncCurrentPresetIndex()
{
    const auto current = processorRef.getCurrentPresetInfo();

    // Two user files may hold one name: the file the preset came from tells
    // which of them is current.
    if (current.file != juce::File())
    {
        for (size_t i = 0; i < presets.size(); ++i)
        {
            // The entry must be a user entry with the same file and name. A user file whose name
            // no longer matches falls through to the lookup by name.
            if (! presets[i].isFactory && presets[i].path == current.file && presets[i].name == current.name)
            {
                currentPresetIndex = (int)i;
                return;
            }
        }
    }

    // This lookup finds the first entry with the name, or -1 when none has it.
    currentPresetIndex = findPresetIndexByName (presets, current.name);
}

//==============================================================================
VantoWebViewOptions VantorelAudioProcessorEditor::makeWebViewOptions()
{
    VantoWebViewOptions options;

    // With no application data folder, userDataFolder is left at its default.
    if (const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
        appData != juce::File())
        options.userDataFolder = appData.getChildFile ("Korrimath")
                                     .getChildFile ("Vantorel")
                                     .getChildFile ("WebView2")
                                     .getChildFile (getBuildText());

    options.keepPageLoadedWhenHidden = true;
    options.nativeIntegration = true;
    options.resourceProvider = [this] (const juce::String& path) { return serveResource (path); };
    options.userScript = pageBridgeScript;

    // Wraps a member handler so each page event runs through runContained under its own name.
    // Capturing payload by reference holds because runContained calls the handler before
    // returning.
    const auto contained = [this] (const char* name, void (VantorelAudioProcessorEditor::*handler) (const juce::var&))
    {
        return [this, name, handler] (const juce::var& payload)
        { runContained (name, [this, handler, &payload] { (this->*handler) (payload); }); };
    };
    options.eventListeners = {
        {"uiParamChange", contained ("uiParamChange", &VantorelAudioProcessorEditor::handleUiParamChange)},
        {"uiPresetAction", contained ("uiPresetAction", &VantorelAudioProcessorEditor::handleUiPresetAction)},
        {"uiJsError", contained ("uiJsError", &VantorelAudioProcessorEditor::handleUiJsError)},
        {"uiReady", contained ("uiReady", &VantorelAudioProcessorEditor::handleUiReady)},
    };

    return options;
}

void VantorelAudioProcessorEditor::runContained (const char* eventName, const std::function<void()>& handler)
{
    try
    {
        handler();
    }
    catch (...)
    {
        // Whatever the handler changed before throwing stays changed; only the exception is
        // dropped.
        logUnprefixed ("[BRIDGE] exception in " + juce::String (eventName) + " (ignored; state kept)");
    }
}

std::optional<VantoWebResource> VantorelAudioProcessorEditor::serveResource (const juce::String& path)
{
    try
    {
        // An empty path is logged as "/".
        logUnprefixed ("[ResourceRequest] " + (path.isEmpty() ? juce::String ("/") : logSafe (path)));

        if (auto resource = findServedResource (path))
            return resource;

        logUnprefixed ("[ResourceRequest] UNRECOGNISED path (not served locally): " + logSafe (path));
    }
    catch (...)
    {
    }

    // Reached both for an unknown path and after an exception, so the engine gets no resource
    // either way.
    return std::nullopt;
}

bool VantorelAudioProcessorEditor::pageLoadGuard (const juce::String& url)
{
    // Counts refused loads too, so the numbers in the log keep rising through a loop.
    ++pageLoadCount;

    // A successful take re-arms the refusal message, so each new run of refusals logs exactly
    // once.
    if (pageLoads.take (juce::Time::getMillisecondCounter()))
    {
        pageLoadCapLogged = false;
        trace ("[PAGE] load #" + juce::String (pageLoadCount) + " " + logSafe (url));
        return true;
    }

    if (! pageLoadCapLogged)
    {
        pageLoadCapLogged = true;
        trace ("[LOOP GUARD] page load #" + juce::String (pageLoadCount) + " refused (cap " +
               juce::String (pageLoadCap) + " a minute); the panel stays as it is");
    }

    return false;
}

//==============================================================================
namespace
{
const juce::String staysEmpty{"; the panel stays empty until the editor is shown again"};
}

void VantorelAudioProcessorEditor::pageProcessEnded (const juce::String& reason)
{
    ++pageProcessEndCount;
    const auto ended = "web process ended #" + juce::String (pageProcessEndCount) + " (" + logSafe (reason) + "); ";

    // The new page starts as the first did: nothing goes to it before its
    // own "uiReady", which brings the full state sync.
    uiReadyReceived = false;

    // A page that brings its process down every time is loaded only as often
    // as the bounds let its loads and announcements through, so a crash loop
    // ends after the last allowed load.
    const auto now = juce::Time::getMillisecondCounter();
    // The bounds are only checked here. The load itself is taken later by pageLoadGuard, and the
    // "uiReady" when it arrives.
    if (pageLoads.hasRoom (now) && uiReadies.hasRoom (now))
    {
        trace ("[PAGE] " + ended + "loading the page again");
        bringPageBack();
        return;
    }

    trace ("[LOOP GUARD] " + ended + "the page is not loaded again (cap " + juce::String (pageLoadCap) +
           " loads a minute)" + staysEmpty);
    // From here, the timer's watchForShowAgain decides when the page may return.
    pageGone = true;
}

void VantorelAudioProcessorEditor::helperProcessEnded (const juce::String& reason)
{
    ++helperEndCount;
    const auto ended = "helper process ended #" + juce::String (helperEndCount) + " (" + logSafe (reason) + "); ";
    uiReadyReceived = false;
    // Stays set until bringPageBack restarts the engine, including a later restart from
    // watchForShowAgain.
    helperGone = true;

    const auto now = juce::Time::getMillisecondCounter();
    // A helper restart must fit three bounds: its own start, the page load and the page's
    // "uiReady".
    if (helperStarts.hasRoom (now) && pageLoads.hasRoom (now) && uiReadies.hasRoom (now))
    {
        trace ("[PAGE] " + ended + "starting it again");
        bringPageBack();
        return;
    }

    trace ("[LOOP GUARD] " + ended + "it is not started again (cap " + juce::String (helperStartCap) + " starts and " +
           juce::String (pageLoadCap) + " loads a minute)" + staysEmpty);
    pageGone = true;
}

void VantorelAudioProcessorEditor::bringPageBack()
{
    // Clearing both makes the show-again watch start over if the page dies past the bounds again.
    pageGone = false;
    hiddenWhilePageGone = false;

    if (webView == nullptr)
        return;

    if (helperGone)
    {
        helperGone = false;
        // The start is taken before restarting, so a restart that fails at once still counts
        // against the bound.
        helperStarts.take (juce::Time::getMillisecondCounter());
        webView->startEngineAgain();
    }

    // This load passes through pageLoadGuard like any other.
    webView->goToURL (VantoWebView::getResourceProviderRoot());
}

void VantorelAudioProcessorEditor::watchForShowAgain()
{
    if (! pageGone || webView == nullptr)
        return;

    // Asked only while the page is gone: one round trip to the window system.
    if (! webView->isOnScreen())
    {
        hiddenWhilePageGone = true;
        return;
    }

    // A reload needs a hidden-then-shown transition seen by successive ticks; an editor that
    // stayed on screen is left empty.
    if (! hiddenWhilePageGone)
        return;

    // The host closed the editor's window and opened it again, keeping the
    // editor: the user asks for the panel, so a crash loop that used up the
    // bounds gets a new round, as a new editor would.
    pageLoads.reset();
    uiReadies.reset();
    helperStarts.reset();
    trace (juce::String ("[PAGE] the editor is shown again: ") +
           (helperGone ? "starting the helper process again" : "loading the page again"));
    bringPageBack();
}

void VantorelAudioProcessorEditor::handleUiJsError (const juce::var& payload)
{
    const auto message = payloadText (payload, "message");
    const auto source = payloadText (payload, "source");
    const auto line = payloadInt (payload, "line");

    auto text = "[UI JS ERROR] " + logSafe (message);
    // Source and line are appended only when present, e.g. " (main.js:12)"; a line below 1 is
    // dropped.
    if (source.isNotEmpty())
        text << " (" << logSafe (source) << (line >= 1 ? ":" + juce::String (line) : juce::String()) << ")";

    logUnprefixed (text);
}

//==============================================================================
void VantorelAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    ++resizedCallCount;

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the 2 s window correct across a wrap of the millisecond counter.
    if (static_cast<uint32_t> (now - stormWindowStartMs) > 2000u)
    {
        stormWindowStartMs = now;
        resizesInWindow = 0;
    }

    const bool dragging = sizeConstrainer.dragging;

    // Only resizes outside a user drag count. The 50th one in a window trips the guard, and
    // nothing in this code clears it.
    if (! dragging)
    {
        ++resizesInWindow;
        if (resizesInWindow == 50 && ! resizeStormTripped)
        {
            resizeStormTripped = true;
            trace ("[LOOP GUARD] resize storm: 50 resizes within 2 s (now " + juce::String (w) + "x" +
                   juce::String (h) + "); editor-initiated resizing stopped");
        }
    }

    // The first call, from the constructor's setSize, is skipped. After that, at most one
    // correction runs until a drag ends.
    if (resizedCallCount > 1 && ! aspectCorrectionDone && ! resizeStormTripped && ! dragging)
    {
        const double expectedHeight = w / designAspect;
        // The tolerance is 1% or 2 px, whichever is larger. For 1000×600: expected 558.5,
        // tolerance about 5.6, so 600 is off. The scale is min(600/922, 1000/1651) ≈ 0.606, giving
        // 1000×558.
        const double tolerance = std::max (expectedHeight * 0.01, 2.0);

        if (std::abs (h - expectedHeight) > tolerance)
        {
            // Set before posting, so the resize caused by the correction does not correct again.
            aspectCorrectionDone = true;
            // The scale is clamped to the same quarter-to-double range as the constrainer.
            const double scale = juce::jlimit (0.25, 2.0, std::min (h / 922.0, w / 1651.0));
            const auto limit = [] (double value, int minimum, int maximum)
            {
                const int rounded = static_cast<int> (std::nearbyint (value));
                return rounded < minimum ? minimum : std::min (rounded, maximum);
            };
            const int correctedWidth =
                limit (scale * designWidth, sizeConstrainer.getMinimumWidth(), sizeConstrainer.getMaximumWidth());
            const int correctedHeight =
                limit (scale * designHeight, sizeConstrainer.getMinimumHeight(), sizeConstrainer.getMaximumHeight());

            trace ("[SIZE] host size " + juce::String (w) + "x" + juce::String (h) +
                   " is off-aspect: one correction to " + juce::String (correctedWidth) + "x" +
                   juce::String (correctedHeight));
            (new ResizeCorrectionMessage (*this, correctedWidth, correctedHeight))->post();
        }
    }

    if (webView != nullptr)
    {
        const auto& last = lastWebViewBounds;
        // Changes of at most one pixel are ignored, absorbing rounding jitter. The first call
        // always sets the bounds because the stored size starts empty.
        const bool unchanged = last.getWidth() > 0 && last.getHeight() > 0 && std::abs (w - last.getWidth()) <= 1 &&
                               std::abs (h - last.getHeight()) <= 1;
        if (! unchanged)
        {
            lastWebViewBounds = {0, 0, w, h};
            webView->setBounds (lastWebViewBounds);
        }
    }
}
