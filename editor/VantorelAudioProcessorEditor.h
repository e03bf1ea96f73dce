#pragma once

#include "editor/RateBound.h"
#include "editor/VantoSizeConstrainer.h"
#include "editor/VantoWebView.h"
#include "presets/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class VantorelAudioProcessor;

// The plug-in's editor window: hosts the web view that shows the page, keeps
// the editor's size sane and writes the UI trace log.
class VantorelAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 1651;
    static constexpr int designHeight = 922;
    // A page that keeps reloading itself, crashing or taking its helper down
    // is loaded, announced and started at most this often a minute; the
    // bound starts anew whenever the host shows the editor again.
    static constexpr int pageLoadCap = 3;
    static constexpr int uiReadyCap = 3;
    static constexpr int helperStartCap = 3;
    static constexpr uint32_t reloadSpanMs = 60000;

    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor& processor);
    ~VantorelAudioProcessorEditor() override;

    void resized() override;

    // Writes one prefixed line to the trace log, when it is open.
    void trace (const juce::String& message);

    // The browser engine's version text, or "not installed / unavailable".
    static juce::String getWebView2RuntimeVersion();
    // "1.0.0-20261008051754": version and build stamp.
    static juce::String getBuildText();
    // The trace log, "ui_trace.log" in the private log folder.
    static juce::File getTraceLogFile();

    // Page text made safe for one log line (logSafeText): control characters
    // escaped, length bounded.
    static juce::String logSafe (const juce::String& text);

    // The page's files by request path, with their MIME types; logs every
    // request. Runs inside a catch-all: an error serves nothing.
    std::optional<VantoWebResource> serveResource (const juce::String& path);

    // Text and numbers for a script: JSON, never pasted source. Non-finite
    // numbers become 0.
    static juce::String toScriptString (const juce::String& text);
    static juce::String toScriptNumber (double value, int decimals);

    VantoWebView* getWebView() const { return webView.get(); }
    VantoSizeConstrainer& getSizeConstrainer() { return sizeConstrainer; }
    const juce::String& getTracePrefix() const { return tracePrefix; }
    int getPageLoadCount() const { return pageLoadCount; }
    int getUiReadyCount() const { return uiReadyCount; }
    bool isUiReadyReceived() const { return uiReadyReceived; }
    bool isAspectCorrectionDone() const { return aspectCorrectionDone; }
    bool isResizeStormTripped() const { return resizeStormTripped; }
    juce::Rectangle<int> getLastWebViewBounds() const { return lastWebViewBounds; }
    const std::unordered_map<juce::String, juce::RangedAudioParameter*>& getParamsByPath() const
    {
        return paramsByPath;
    }

    //==========================================================================
    // Parameter synchronisation (editor/ParameterSync.cpp)

    // Every parameter to the page without thresholds, the tempo last.
    void sendFullParamSync();
    // One value to the page; the Nebula mode goes as its page label's index.
    // Nothing is sent without a web view or for a value that is not finite.
    void sendParamToUi (const juce::String& path, float value);
    // Every 33 ms once the page is ready: the parameters and the tempo that
    // moved since they last crossed the bridge, and the preset state after an
    // identity change. While the page is gone for good, it watches for the
    // host showing the editor again instead. Public so that tests can step it.
    void timerCallback() override;

    //==========================================================================
    // Preset state, actions, import and export (editor/PresetState.cpp,
    // editor/PresetActions.cpp, editor/PresetImportExport.cpp)

    // The current identity and the whole list to the page.
    void pushPresetStateToUi();
    // Tells the page, by its preset strip, why a preset action failed.
    void showPresetMessage (const juce::String& text);
    // Applies a listed preset and makes it current; an index outside the list
    // does nothing.
    void loadPresetAt (int index);
    // Writes the current values as a user preset under the name; notes are
    // kept from the preset's own file when none are given.
    void savePreset (const juce::String& name, const juce::String& author, const juce::String& tags,
                     std::optional<juce::String> notes = std::nullopt);
    // Removes a user preset's file; factory entries and indices outside the
    // list do nothing.
    void deletePresetAt (int index);

    // What a preset file dialog shows and allows.
    struct FileDialogRequest
    {
        juce::String title;
        juce::File initialFile;
        juce::String pattern;
        int flags = 0;
    };
    // Opens a dialog and later calls onChosen with the chosen file, or with an
    // empty File when the user cancelled. Normally the framework's
    // asynchronous chooser; tests put a stand-in here.
    using FileDialogLauncher = std::function<void (juce::FileChooser& chooser, const FileDialogRequest& request,
                                                   std::function<void (const juce::File& chosen)> onChosen)>;
    static FileDialogLauncher& fileDialogLauncher();
    static FileDialogRequest makeImportRequest();
    static FileDialogRequest makeExportRequest (const juce::String& presetName);
    static std::unique_ptr<juce::FileChooser> createImportChooser();
    static std::unique_ptr<juce::FileChooser> createExportChooser (const juce::File& initialFile);
    // Completion of the two dialogs; both empty fileChooser when done.
    void importPresetFile (const juce::File& chosen);
    void exportPresetFile (const juce::File& chosen);
    bool isFileDialogOpen() const { return fileChooser != nullptr; }

    //==========================================================================
    // Preset library (presets/PresetLibrary.cpp)

    // The user preset folder, created when missing; an invalid File when there
    // is nowhere to put it.
    juce::File getUserPresetFolder();
    // Rebuilds the list: the factory bank, then the user folder's presets;
    // then syncs the index.
    void rescanPresets();
    // Points the index at the user entry of the file the current preset came
    // from (when listed under its name), else at the first entry named like
    // the current preset, or -1.
    void syncCurrentPresetIndex();
    const std::vector<PresetEntry>& getPresets() const { return presets; }
    int getCurrentPresetIndex() const { return currentPresetIndex; }

private:
    struct ResizeCorrectionMessage;

    bool pageLoadGuard (const juce::String& url);
    // The page's process died: loads the page again while the bounds let the
    // load and its "uiReady" through.
    void pageProcessEnded (const juce::String& reason);
    // The helper process ended: starts it again and loads the page while the
    // bounds let the start, the load and its "uiReady" through.
    void helperProcessEnded (const juce::String& reason);
    // Starts the helper again when it has gone, then loads the page.
    void bringPageBack();
    // While the page is gone for good: brings it back, with the bounds
    // started anew, when the host shows the editor after it was hidden.
    void watchForShowAgain();
    void handleUiParamChange (const juce::var& payload);
    void handleUiPresetAction (const juce::var& payload);
    // Starts the import or export dialog; its answer arrives later.
    void openFileDialog (bool forExport);
    void handleUiJsError (const juce::var& payload);
    void handleUiReady (const juce::var& payload);
    VantoWebViewOptions makeWebViewOptions();
    void logUnprefixed (const juce::String& message);
    // A handler runs inside a catch-all: a throw ends there and is logged.
    void runContained (const char* eventName, const std::function<void()>& handler);

    std::vector<PresetEntry> presets;
    int currentPresetIndex = 0;
    int pageLoadCount = 0;
    int uiReadyCount = 0;
    int pageProcessEndCount = 0;
    int helperEndCount = 0;
    int resizedCallCount = 0;
    bool pageLoadCapLogged = false;
    bool uiReadyCapLogged = false;
    RateBound pageLoads{pageLoadCap, reloadSpanMs};
    RateBound uiReadies{uiReadyCap, reloadSpanMs};
    RateBound helperStarts{helperStartCap, reloadSpanMs};
    // The page (and perhaps its helper) died past the bounds: the panel is
    // empty until the host shows the editor again.
    bool pageGone = false;
    bool helperGone = false;
    bool hiddenWhilePageGone = false;
    juce::Rectangle<int> lastWebViewBounds;
    VantoSizeConstrainer sizeConstrainer;
    bool aspectCorrectionDone = false;
    bool resizeStormTripped = false;
    uint32_t stormWindowStartMs = 0;
    int resizesInWindow = 0;
    juce::String tracePrefix;
    int lastPresetRevision = -1;
    std::unique_ptr<juce::FileChooser> fileChooser;
    VantorelAudioProcessor& processorRef;
    std::unordered_map<juce::String, juce::RangedAudioParameter*> paramsByPath;
    std::unordered_map<juce::String, float> lastSentToUi;
    float lastSentBpm = -1.0f;
    bool uiReadyReceived = false;
    std::unique_ptr<VantoWebView> webView;
    std::unique_ptr<juce::FileLogger> traceLogger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessorEditor)
};
