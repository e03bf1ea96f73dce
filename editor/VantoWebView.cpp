/*
 * Hosts the editor page. The view builds its engine through a replaceable factory, forwards
 * navigation, scripts and restarts to it, and, as the engine's client, turns its reports into
 * decisions and callbacks. External http(s) addresses go to the system browser through a
 * replaceable opener. Only pages under the resource root load inside the view. Resource requests
 * go to the options' provider, and page events go to a listener registered under their name.
 */
#include "editor/VantoWebView.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
const juce::String resourceRoot{"vantorel://editor/"};

bool isUnderResourceRoot (const juce::String& url)
{
    return url.startsWith (resourceRoot) || url == resourceRoot.dropLastCharacters (1);
}

// URL openers that have not been waited for yet; reaped at the next launch.
std::vector<pid_t>& pendingOpeners()
{
    // Kept for the whole process, so children left over from one launch are reaped by a later one.
    static std::vector<pid_t> pids;
    return pids;
}
} // namespace

VantoWebView::VantoWebView (VantoWebViewOptions optionsToUse)
    : options (std::move (optionsToUse))
{
    // The factory is read only here, so replacing it affects only views made afterwards. A null
    // backend leaves the view empty and turns every forwarding call below into a no-op.
    backend = backendFactory() (options, *this);

    if (backend != nullptr)
        addAndMakeVisible (backend->getComponent());
}

VantoWebView::~VantoWebView()
{
    onLinkOpened = nullptr;
    onMessageRefused = nullptr;
    onPageAboutToLoad = nullptr;
    onPageProcessEnded = nullptr;
    onEngineEnded = nullptr;
    backend.reset();
}

VantoWebView::BackendFactory& VantoWebView::backendFactory()
{
    static BackendFactory factory = createHelperWebViewBackend;
    return factory;
}

juce::String VantoWebView::getResourceProviderRoot()
{
    return resourceRoot;
}

bool VantoWebView::isExternalUrl (const juce::String& url)
{
    return (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://")) &&
           ! url.startsWith (getResourceProviderRoot());
}

bool VantoWebView::isSafeExternalUrl (const juce::String& url)
{
    if (! (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://")))
        return false;

    if (url.length() > 8192)
        return false;

    // Each character is checked as a code point. Refused are space and everything below it, DEL,
    // the C1 controls 0x80–0x9F, and the Unicode line and paragraph separators.
    for (auto c : url)
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return false;

    return true;
}

bool VantoWebView::openInSystemBrowser (const juce::String& url)
{
    if (! isSafeExternalUrl (url))
        return false;

    auto& pids = pendingOpeners();
    // Drops every opener for which a non-blocking waitpid returns non-zero, that is, one that has
    // ended and is now reaped, or one that cannot be waited for. Openers that are still running
    // stay listed for the next launch.
    pids.erase (
        std::remove_if (pids.begin(), pids.end(), [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) != 0; }),
        pids.end());

    // An argument list, never a command line: the address cannot reach a shell.
    std::string program = "xdg-open";
    std::string address = url.toStdString();
    char* argv[] = {program.data(), address.data(), nullptr};

    pid_t pid = 0;
    // posix_spawnp looks up xdg-open on PATH. Success means only that the opener started, not that
    // a browser opened the address.
    if (::posix_spawnp (&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;

    pids.push_back (pid);
    return true;
}

std::function<bool (const juce::String&)>& VantoWebView::externalOpener()
{
    static std::function<bool (const juce::String&)> opener = openInSystemBrowser;
    return opener;
}

void VantoWebView::goToURL (const juce::String& url)
{
    if (backend != nullptr)
        backend->goToURL (url);
}

void VantoWebView::evaluateJavascript (const juce::String& script)
{
    if (backend != nullptr)
        backend->evaluateJavascript (script);
}

void VantoWebView::startEngineAgain()
{
    if (backend != nullptr)
        backend->startAgain();
}

bool VantoWebView::isOnScreen() const
{
    return backend != nullptr && backend->isOnScreen();
}

bool VantoWebView::pageAboutToLoad (const juce::String& url)
{
    if (isExternalUrl (url))
    {
        openExternally (url);
        return false;
    }

    // Only our own pages load inside the view: other schemes (file, data,
    // javascript, about) never do.
    if (! isUnderResourceRoot (url))
        return false;

    // With no callback set, every page under the root is allowed.
    return onPageAboutToLoad == nullptr || onPageAboutToLoad (url);
}

void VantoWebView::newWindowAttemptingToLoad (const juce::String& url)
{
    if (isExternalUrl (url))
        openExternally (url);
}

void VantoWebView::openExternally (const juce::String& url)
{
    // Only plain web addresses leave the plug-in, and one that was refused
    // or could not be handed over is not reported as opened.
    if (! isSafeExternalUrl (url) || externalOpener() == nullptr || ! externalOpener() (url))
        return;

    if (onLinkOpened != nullptr)
        onLinkOpened (url);
}

void VantoWebView::resized()
{
    if (backend != nullptr)
        backend->getComponent().setBounds (getLocalBounds());
}

bool VantoWebView::navigationRequested (const juce::String& url)
{
    // The engine's navigation reports take the same route as a direct pageAboutToLoad call, so a
    // subclass that overrides it decides both.
    return pageAboutToLoad (url);
}

void VantoWebView::newWindowRequested (const juce::String& url)
{
    newWindowAttemptingToLoad (url);
}

std::optional<VantoWebResource> VantoWebView::resourceRequested (const juce::String& path)
{
    // With no provider, every request is answered as not found.
    if (options.resourceProvider == nullptr)
        return std::nullopt;

    return options.resourceProvider (path);
}

void VantoWebView::eventEmitted (const juce::String& name, const juce::var& payload)
{
    // Only the first listener registered under the name runs. An event with no listener, or only
    // null ones, is dropped.
    for (auto& [eventName, listener] : options.eventListeners)
        if (eventName == name && listener != nullptr)
        {
            listener (payload);
            return;
        }
}

void VantoWebView::messageRefused (const juce::String& reason)
{
    if (onMessageRefused != nullptr)
        onMessageRefused (reason);
}

void VantoWebView::pageProcessEnded (const juce::String& reason)
{
    if (onPageProcessEnded != nullptr)
        onPageProcessEnded (reason);
}

void VantoWebView::engineEnded (const juce::String& reason)
{
    if (onEngineEnded != nullptr)
        onEngineEnded (reason);
}
