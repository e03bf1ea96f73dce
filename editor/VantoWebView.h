#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One file served to the page: its bytes and MIME type.
struct VantoWebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

// A browser engine behind VantoWebView. The view owns it; the engine reports
// navigations, resource requests and page events to its client, on the
// message thread, one at a time.
class VantoWebViewBackend
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // Every navigation of the main frame, the first load included; false refuses it.
        virtual bool navigationRequested (const juce::String& url) = 0;
        // The page asked for a new window (a target="_blank" link, window.open).
        virtual void newWindowRequested (const juce::String& url) = 0;
        // A request under the resource root; the path starts with "/" or is empty.
        virtual std::optional<VantoWebResource> resourceRequested (const juce::String& path) = 0;
        // window.__JUCE__.backend.emitEvent (name, payload) in the page.
        virtual void eventEmitted (const juce::String& name, const juce::var& payload) = 0;
        // A message from the engine was dropped unread; the reason says why.
        virtual void messageRefused (const juce::String& reason) = 0;
        // The process that ran the page has ended (a crash, the memory limit):
        // the view shows nothing until a page is loaded again.
        virtual void pageProcessEnded (const juce::String& reason) = 0;
        // The engine itself has ended on its own (a crash, a kill): the view
        // shows nothing until the engine is started again.
        virtual void engineEnded (const juce::String& reason) = 0;
    };

    virtual ~VantoWebViewBackend() = default;
    // The component that shows the page; the view makes it its only child.
    virtual juce::Component& getComponent() = 0;
    virtual void goToURL (const juce::String& url) = 0;
    // Runs the script in the page, no result.
    virtual void evaluateJavascript (const juce::String& script) = 0;
    // After the engine ended: a new one, set up as the first, with no page yet.
    virtual void startAgain() = 0;
    // Whether the view can be seen: it is showing and its window, with every
    // window around it, is mapped. A host that hides the editor's window
    // instead of closing it unmaps one of them.
    virtual bool isOnScreen() = 0;
};

// What the view is set up with; fixed for its life.
struct VantoWebViewOptions
{
    using ResourceProvider = std::function<std::optional<VantoWebResource> (const juce::String& path)>;
    using EventListener = std::function<void (const juce::var& payload)>;

    // Browser data (cache, storage) lives here; empty lets the engine choose.
    juce::File userDataFolder;
    bool keepPageLoadedWhenHidden = true;
    // The page-side bridge window.__JUCE__.backend.emitEvent.
    bool nativeIntegration = true;
    ResourceProvider resourceProvider;
    // Runs at document start in every page, before the page's own scripts.
    juce::String userScript;
    // In registration order; one listener per event name.
    std::vector<std::pair<juce::String, EventListener>> eventListeners;
};

// The editor's page host: a component that shows one browser page served from
// the plug-in's own resources, with a two-way bridge to the page.
class VantoWebView : public juce::Component, private VantoWebViewBackend::Client
{
public:
    using BackendFactory =
        std::function<std::unique_ptr<VantoWebViewBackend> (const VantoWebViewOptions&, VantoWebViewBackend::Client&)>;

    explicit VantoWebView (VantoWebViewOptions options);
    ~VantoWebView() override;

    // The engine that new views use; tests put a fake one here.
    static BackendFactory& backendFactory();
    // The root under which the resource provider's files are addressed.
    static juce::String getResourceProviderRoot();
    // "http://" or "https://" in any case, and not under the resource root.
    static bool isExternalUrl (const juce::String& url);
    // Only http(s) addresses without control characters or spaces may leave the plug-in.
    static bool isSafeExternalUrl (const juce::String& url);
    // Hands a safe address to the desktop's URL opener (no shell); false when refused.
    static bool openInSystemBrowser (const juce::String& url);
    // Replaces openInSystemBrowser for tests.
    static std::function<bool (const juce::String&)>& externalOpener();

    void goToURL (const juce::String& url);
    void evaluateJavascript (const juce::String& script);
    // A new engine after the last one ended; the page is loaded with goToURL.
    void startEngineAgain();
    bool isOnScreen() const;

    // Decides a navigation inside the view: an external address is opened in
    // the system browser and refused, anything else is asked of onPageAboutToLoad.
    virtual bool pageAboutToLoad (const juce::String& url);
    // Opens an external address in the system browser; never opens a window.
    virtual void newWindowAttemptingToLoad (const juce::String& url);

    // After an external link went to the system browser.
    std::function<void (const juce::String& url)> onLinkOpened;
    // After the engine dropped a message from the page unread.
    std::function<void (const juce::String& reason)> onMessageRefused;
    // For every load that stays inside the plug-in; true allows it.
    std::function<bool (const juce::String& url)> onPageAboutToLoad;
    // After the page's process ended and took the page with it.
    std::function<void (const juce::String& reason)> onPageProcessEnded;
    // After the engine ended on its own and took the page with it.
    std::function<void (const juce::String& reason)> onEngineEnded;

    const VantoWebViewOptions& getOptions() const { return options; }
    VantoWebViewBackend* getBackend() const { return backend.get(); }

    void resized() override;

private:
    bool navigationRequested (const juce::String& url) override;
    void newWindowRequested (const juce::String& url) override;
    std::optional<VantoWebResource> resourceRequested (const juce::String& path) override;
    void eventEmitted (const juce::String& name, const juce::var& payload) override;
    void messageRefused (const juce::String& reason) override;
    void pageProcessEnded (const juce::String& reason) override;
    void engineEnded (const juce::String& reason) override;

    void openExternally (const juce::String& url);

    VantoWebViewOptions options;
    std::unique_ptr<VantoWebViewBackend> backend;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantoWebView)
};

// The real engine on Linux: a helper program of ours that shows the page with
// WebKitGTK in its own process, embedded here through XEmbed.
std::unique_ptr<VantoWebViewBackend> createHelperWebViewBackend (const VantoWebViewOptions& options,
                                                                 VantoWebViewBackend::Client& client);
// The engine's version text, or empty when the helper program is missing.
juce::String getHelperWebViewRuntimeVersion();
