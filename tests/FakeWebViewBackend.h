#pragma once

#include "editor/VantoWebView.h"

#include <stdexcept>

// A browser engine for headless tests: records what the view asks of it and
// lets a test play the page's part (navigations, requests, events).
class FakeWebViewBackend : public VantoWebViewBackend
{
public:
    FakeWebViewBackend (const VantoWebViewOptions& optionsToUse, Client& clientToUse)
        : options (optionsToUse)
        , client (clientToUse)
    {
        latest() = this;
    }

    ~FakeWebViewBackend() override
    {
        if (latest() == this)
            latest() = nullptr;
    }

    // The most recently created fake that still exists.
    static FakeWebViewBackend*& latest()
    {
        static FakeWebViewBackend* instance = nullptr;
        return instance;
    }

    // Puts the fake in place of the real engine for the life of the object.
    struct Installed
    {
        Installed()
            : previous (VantoWebView::backendFactory())
        {
            VantoWebView::backendFactory() = [] (const VantoWebViewOptions& o, Client& c)
            { return std::unique_ptr<VantoWebViewBackend> (new FakeWebViewBackend (o, c)); };
        }
        ~Installed() { VantoWebView::backendFactory() = previous; }
        VantoWebView::BackendFactory previous;
    };

    juce::Component& getComponent() override { return component; }
    void goToURL (const juce::String& url) override { visited.add (url); }
    void evaluateJavascript (const juce::String& script) override
    {
        if (failScripts)
            throw std::runtime_error ("script failed");
        scripts.add (script);
    }
    void startAgain() override { ++startedAgain; }
    bool isOnScreen() override { return onScreen; }

    bool navigate (const juce::String& url) { return client.navigationRequested (url); }
    void openWindow (const juce::String& url) { client.newWindowRequested (url); }
    std::optional<VantoWebResource> request (const juce::String& path) { return client.resourceRequested (path); }
    void emit (const juce::String& name, const juce::var& payload) { client.eventEmitted (name, payload); }
    void endPageProcess (const juce::String& reason) { client.pageProcessEnded (reason); }
    void endEngine (const juce::String& reason) { client.engineEnded (reason); }

    VantoWebViewOptions options;
    Client& client;
    juce::Component component;
    juce::StringArray visited, scripts;
    bool failScripts = false;
    int startedAgain = 0;
    // Whether the host shows the editor.
    bool onScreen = true;
};
