#include "editor/HelperMessages.h"

#include "core/Utf8Check.h"
#include "editor/PageJson.h"
#include "editor/WindowOnScreen.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const char* const helperName = "vantorel-webview";

// The helper lives next to the plug-in's binary inside the bundle.
juce::File findHelperProgram()
{
    Dl_info info{};
    if (::dladdr (reinterpret_cast<const void*> (&findHelperProgram), &info) == 0 || info.dli_fname == nullptr)
        return {};

    const auto helper = juce::File (juce::String::fromUTF8 (info.dli_fname)).getSiblingFile (helperName);
    return helper.existsAsFile() ? helper : juce::File();
}

juce::String toJson (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

// How a child process that has been waited for ended.
juce::String describeEnd (int status)
{
    if (WIFSIGNALED (status))
        return "killed by signal " + juce::String (WTERMSIG (status));
    if (WIFEXITED (status))
        return "exited with status " + juce::String (WEXITSTATUS (status));
    return "ended";
}

// The page in the helper process: spawned with its own program (never a copy
// of the host), embedded through XEmbed, driven over two pipes. Closing the
// pipes ends it.
class HelperBackend : public VantoWebViewBackend, private juce::Component, private juce::Timer
{
public:
    HelperBackend (const VantoWebViewOptions& options, Client& clientToUse)
        : client (clientToUse)
        , setupText (makeSetupText (options))
    {
        setOpaque (true);
        start();
    }

    ~HelperBackend() override
    {
        embedded.reset();
        stop();
    }

    juce::Component& getComponent() override { return *this; }

    void goToURL (const juce::String& url) override { send (helperprotocol::navigate, url.toStdString()); }

    void evaluateJavascript (const juce::String& script) override
    {
        send (helperprotocol::evaluate, script.toStdString());
    }

    void startAgain() override
    {
        embedded.reset();
        stop();
        outgoing.clear();
        outgoingOffset = 0;
        reader = {};
        start();
    }

    bool isOnScreen() override { return isWindowOnScreen (*this); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff08090b)); }

    void resized() override
    {
        if (embedded != nullptr)
            embedded->setBounds (getLocalBounds());
    }

private:
    static std::string makeSetupText (const VantoWebViewOptions& options)
    {
        auto* setup = new juce::DynamicObject();
        setup->setProperty ("userScript", options.userScript);
        setup->setProperty ("nativeIntegration", options.nativeIntegration);
        setup->setProperty ("userDataFolder", options.userDataFolder.getFullPathName());
        setup->setProperty ("root", VantoWebView::getResourceProviderRoot());
        return toJson (juce::var (setup)).toStdString();
    }

    void start()
    {
        const auto helper = findHelperProgram();
        if (helper == juce::File())
            return;

        helperClosedPipe = false;

        // What we send goes through a socket rather than a pipe: written to
        // once the helper has gone, it fails with an error instead of raising
        // SIGPIPE, which would end a host that does not ignore it.
        int toHelper[2], fromHelper[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toHelper) != 0)
            return;
        if (::pipe2 (fromHelper, O_CLOEXEC) != 0)
        {
            ::close (toHelper[0]);
            ::close (toHelper[1]);
            return;
        }

        // The helper gets exactly its two pipe ends (and stdin/stdout/stderr).
        // The engine prints the page's console on standard output: it goes
        // nowhere unless VANTOREL_WEBVIEW_CONSOLE is set, for diagnosis.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toHelper[0], helperprotocol::helperReadFd);
        posix_spawn_file_actions_adddup2 (&actions, fromHelper[1], helperprotocol::helperWriteFd);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        if (std::getenv ("VANTOREL_WEBVIEW_CONSOLE") == nullptr)
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, helperprotocol::helperWriteFd + 1);

        auto path = helper.getFullPathName().toStdString();
        char* argv[] = {path.data(), nullptr};
        const int result = ::posix_spawn (&helperPid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy (&actions);

        ::close (toHelper[0]);
        ::close (fromHelper[1]);
        writeFd = toHelper[1];
        readFd = fromHelper[0];

        if (result != 0)
        {
            helperPid = 0;
            stop();
            return;
        }

        ::fcntl (writeFd, F_SETFL, ::fcntl (writeFd, F_GETFL) | O_NONBLOCK);
        ::fcntl (readFd, F_SETFL, ::fcntl (readFd, F_GETFL) | O_NONBLOCK);
        juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { readFromHelper(); });

        send (helperprotocol::setup, setupText);
    }

    // Closes the pipes and waits for the helper, which they end; returns how
    // it ended (a wait status), or -1 when there was none.
    int stop()
    {
        int status = -1;
        if (readFd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (readFd);
            ::close (readFd);
            readFd = -1;
        }
        stopTimer();
        if (writeFd >= 0)
        {
            ::close (writeFd);
            writeFd = -1;
        }
        if (helperPid > 0)
        {
            // The closed pipe ends the helper; give it a moment, then insist.
            pid_t waited = 0;
            for (int i = 0; i < 100 && (waited = ::waitpid (helperPid, &status, WNOHANG)) == 0; ++i)
                ::usleep (10000);
            if (waited == 0)
            {
                ::kill (helperPid, SIGKILL);
                waited = ::waitpid (helperPid, &status, 0);
            }
            if (waited != helperPid)
                status = -1;
            helperPid = 0;
        }
        return status;
    }

    // The helper went on its own (or broke the protocol and was ended): the
    // view is empty until the client starts it again.
    void helperEnded (const juce::String& why)
    {
        embedded.reset();
        const auto status = stop();
        const auto reason = why.isNotEmpty() ? why : status >= 0 ? describeEnd (status) : juce::String ("ended");
        client.engineEnded (reason);
    }

    // Never blocks the message thread: what the pipe does not take now waits
    // in the queue until the helper has read more.
    void send (uint32_t type, const std::string& text, const char* data = nullptr, size_t size = 0)
    {
        if (writeFd < 0)
            return;

        outgoing.push_back (helperprotocol::encode (type, text, data, size));
        flush();
    }

    void flush()
    {
        while (! outgoing.empty() && writeFd >= 0)
        {
            auto& front = outgoing.front();
            const auto written =
                ::send (writeFd, front.data() + outgoingOffset, front.size() - outgoingOffset, MSG_NOSIGNAL);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    outgoing.clear();
                break;
            }
            outgoingOffset += static_cast<size_t> (written);
            if (outgoingOffset == front.size())
            {
                outgoing.pop_front();
                outgoingOffset = 0;
            }
        }

        // Hosts' run loops only watch descriptors for input, so a full pipe is
        // retried on a short timer rather than on a writability callback.
        if (! outgoing.empty() && writeFd >= 0)
        {
            if (! isTimerRunning())
                startTimer (2);
        }
        else
        {
            stopTimer();
        }
    }

    void timerCallback() override { flush(); }

    void readFromHelper()
    {
        char chunk[65536];
        for (;;)
        {
            const auto got = ::read (readFd, chunk, sizeof (chunk));
            if (got > 0)
            {
                reader.append (chunk, static_cast<size_t> (got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || (got < 0 && errno != EAGAIN))
                helperClosedPipe = true;
            break;
        }

        // Whatever it sent before it went is handled first.
        const auto fd = readFd;
        helperprotocol::Frame frame;
        while (readFd == fd && reader.next (frame))
            handle (frame);

        if (readFd != fd)
            return;
        if (reader.broken)
            helperEnded ("sent a message that cannot be read");
        else if (helperClosedPipe)
            helperEnded ({});
    }

    void handle (const helperprotocol::Frame& frame)
    {
        HelperMessageActions actions;
        actions.reply = [this] (uint32_t type, const std::string& text, const VantoWebResource* resource)
        {
            send (type, text, resource != nullptr ? reinterpret_cast<const char*> (resource->data.data()) : nullptr,
                  resource != nullptr ? resource->data.size() : 0);
        };
        actions.embedWindow = [this] (unsigned long windowId)
        {
            embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
            addAndMakeVisible (*embedded);
            resized();
        };
        handleHelperMessage (frame, client, actions);
    }

    Client& client;
    const std::string setupText;
    pid_t helperPid = 0;
    bool helperClosedPipe = false;
    int writeFd = -1, readFd = -1;
    std::deque<std::vector<char>> outgoing;
    size_t outgoingOffset = 0;
    helperprotocol::FrameReader reader;
    std::unique_ptr<juce::XEmbedComponent> embedded;
};
} // namespace

juce::String findHelperMessageFault (const std::string& text)
{
    if (text.size() > maxHelperMessageLength)
        return "larger than " + juce::String (maxHelperMessageLength) + " bytes (" + juce::String (text.size()) +
               " bytes)";

    if (! isValidUtf8 (text.data(), text.size()))
        return "not UTF-8";

    // Neither is part of any message: a NUL would cut the text short where
    // it becomes a string, and JSON has no byte-order mark.
    if (text.rfind ("\xef\xbb\xbf", 0) == 0)
        return "starts with a byte-order mark";
    if (const auto nul = text.find ('\0'); nul != std::string::npos)
        return "holds a NUL byte at byte " + juce::String ((juce::int64)nul);

    // Brackets and colons count only outside strings, in which a backslash
    // escapes one character. A single quotation mark opens one too, as in the
    // framework's lenient reader: JSON has none outside a string, so a message
    // that holds one is refused here or by the parser.
    int depth = 0, members = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxHelperMessageNesting)
                return "nested deeper than " + juce::String (maxHelperMessageNesting) + " levels";
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == ':' && ++members > maxHelperMessageMembers)
        {
            return "more than " + juce::String (maxHelperMessageMembers) + " object members";
        }
    }

    return {};
}

void handleHelperMessage (const helperprotocol::Frame& frame, VantoWebViewBackend::Client& client,
                          const HelperMessageActions& actions)
{
    if (const auto fault = findHelperMessageFault (frame.text); fault.isNotEmpty())
    {
        client.messageRefused (fault);
        return;
    }

    const auto text = juce::String::fromUTF8 (frame.text.data(), static_cast<int> (frame.text.size()));

    // Messages with a JSON text are read strictly; one that is not JSON is
    // refused as a whole, since which of its fields is broken is not known.
    juce::var json;
    const bool isJson = frame.type == helperprotocol::request || frame.type == helperprotocol::navigation ||
                        frame.type == helperprotocol::event;
    if (isJson)
    {
        if (const auto fault = parsePageJson (frame.text, json, maxHelperMessageNesting); fault.isNotEmpty())
        {
            client.messageRefused (fault);
            return;
        }
    }

    switch (frame.type)
    {
        case helperprotocol::window:
            actions.embedWindow (static_cast<unsigned long> (text.getLargeIntValue()));
            break;

        case helperprotocol::request:
        {
            const auto resource = client.resourceRequested (json["path"].toString());
            auto* reply = new juce::DynamicObject();
            reply->setProperty ("id", json["id"]);
            reply->setProperty ("found", resource.has_value());
            reply->setProperty ("mimeType", resource.has_value() ? resource->mimeType : juce::String());
            actions.reply (helperprotocol::resource, toJson (juce::var (reply)).toStdString(),
                           resource.has_value() ? &*resource : nullptr);
            break;
        }

        case helperprotocol::navigation:
        {
            const bool allow = client.navigationRequested (json["url"].toString());
            auto* reply = new juce::DynamicObject();
            reply->setProperty ("id", json["id"]);
            reply->setProperty ("allow", allow);
            actions.reply (helperprotocol::decision, toJson (juce::var (reply)).toStdString(), nullptr);
            break;
        }

        case helperprotocol::newWindow:
            client.newWindowRequested (text);
            break;

        case helperprotocol::event:
            client.eventEmitted (json["name"].toString(), json["payload"]);
            break;

        case helperprotocol::pageEnded:
            client.pageProcessEnded (text);
            break;

        default:
            break;
    }
}

std::unique_ptr<VantoWebViewBackend> createHelperWebViewBackend (const VantoWebViewOptions& options,
                                                                 VantoWebViewBackend::Client& client)
{
    return std::make_unique<HelperBackend> (options, client);
}

juce::String getHelperWebViewRuntimeVersion()
{
    if (findHelperProgram() == juce::File())
        return {};

    return "WebKitGTK " VANTOREL_WEBKIT_VERSION;
}
