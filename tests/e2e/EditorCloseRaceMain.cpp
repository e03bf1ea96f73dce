// vantorel-editor-close-race: a small VST3 host, written against the plain
// VST3 interfaces and Xlib the way a GTK host is, that opens the real editor
// of a bundle in a window of its own and closes it again, many times, while
// the keyboard focus moves to windows that are being destroyed.
//
//   vantorel-editor-close-race <bundle.vst3> <least cycles> <most cycles> <seconds> <close> [page]
//
// It runs cycles until <most cycles> are done or <seconds> have passed,
// whichever comes first; fewer than <least cycles> by then is a failure (a
// loaded machine makes each cycle slower, not the check weaker).
// <close> is how each cycle ends:
//   unmanage       the host hides its window and a window manager (a thread
//                  of this program on its own X connection) takes the window
//                  out of its frame and destroys the frame, as openbox does
//                  when a window closes; the focus, which was in the editor,
//                  falls back to the frame meanwhile. The host removes the
//                  view afterwards.
//   destroy-first  the window manager destroys the frame with the host's
//                  window and the editor's windows in it before the host
//                  removes the view (a window killed from outside).
// With "page" each cycle waits for the page's own window (the browser
// helper's) to be embedded and moves the focus into it before closing; without
// it the focus goes into the plug-in's window right after it is shown.
//
// Like a GTK host, the X error handler installed before the plug-in is loaded
// ends the process on any X error it is handed, whatever the connection
// (GTK 2 aborts; Ardour exits). An error on the host's own connection inside
// its own short traps is the only exception, as GTK's error traps are.
//
// Exits 0 when no X error came in at least <least cycles>, 1 on an X error, 2
// on a setup failure or too few cycles.

#include "vst3host/PlainVst3Plugin.h"

#include <pluginterfaces/gui/iplugview.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
::Display* hostDisplay = nullptr;
std::atomic<bool> hostTrapActive{false};
std::atomic<int> hostTrappedErrors{0};
std::atomic<long> cycleNumber{0};

int endingErrorHandler (::Display* display, XErrorEvent* event)
{
    if (display == hostDisplay && hostTrapActive.load())
    {
        ++hostTrappedErrors;
        return 0;
    }

    char text[128] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text) - 1);
    std::fprintf (stderr,
                  "The program received an X Window System error (cycle %ld, %s connection).\n"
                  "The error was '%s'.\n"
                  "  (Details: serial %lu error_code %d request_code %d minor_code %d)\n",
                  cycleNumber.load(), display == hostDisplay ? "the host's own" : "another", text, event->serial,
                  (int)event->error_code, (int)event->request_code, (int)event->minor_code);
    std::fflush (stderr);
    std::_Exit (1);
}

[[noreturn]] void fail (const std::string& why)
{
    std::fprintf (stderr, "setup: %s\n", why.c_str());
    std::_Exit (2);
}

// Host requests on windows that may be gone by now, as GTK's error traps.
template <typename Requests> void trappedOnHost (Requests&& requests)
{
    XSync (hostDisplay, False);
    hostTrapActive = true;
    requests();
    XSync (hostDisplay, False);
    hostTrapActive = false;
}

// The run loop the plug-in registers its file descriptors and timers with.
class RunLoop final : public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        if (parent != 0)
            trappedOnHost (
                [&] {
                    XResizeWindow (hostDisplay, parent, (unsigned)newSize->getWidth(), (unsigned)newSize->getHeight());
                });
        return view->onSize (newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({handler, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        for (auto i = handlers.begin(); i != handlers.end();)
            i = i->handler == handler ? handlers.erase (i) : i + 1;
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back ({handler, ms, std::chrono::steady_clock::now()});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        for (auto i = timers.begin(); i != timers.end();)
            i = i->handler == handler ? timers.erase (i) : i + 1;
        return kResultOk;
    }

    // Serves the plug-in's descriptors and timers for a while, as the host's
    // main loop does between its own events.
    void pump (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        do
        {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({h.fd, POLLIN, 0});
            ::poll (fds.data(), fds.size(), 2);
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0 && i < handlers.size() && handlers[i].fd == fds[i].fd)
                    handlers[i].handler->onFDIsSet (fds[i].fd);

            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < timers.size(); ++i)
                if (now - timers[i].last >= std::chrono::milliseconds (timers[i].ms))
                {
                    timers[i].last = now;
                    timers[i].handler->onTimer();
                }
        } while (std::chrono::steady_clock::now() < end);
    }

    ::Window parent = 0;

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval ms;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The window manager: frames a host window when asked, and when the host has
// hidden it, takes it out of the frame and destroys the frame, after a short
// random delay so that over the cycles the destruction meets every step of
// the plug-in's handling of the focus change.
class WindowManager
{
public:
    WindowManager()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            fail ("the window manager cannot open the display");
        worker = std::thread ([this] { run(); });
    }

    ~WindowManager()
    {
        call ([this] { stopping = true; });
        worker.join();
        XCloseDisplay (display);
    }

    // Puts the host window into a new frame at the screen's origin and shows both.
    ::Window frame (::Window client, int width, int height)
    {
        ::Window made = 0;
        call (
            [&]
            {
                const auto root = DefaultRootWindow (display);
                made = XCreateSimpleWindow (display, root, 0, 0, (unsigned)width, (unsigned)height + 20, 0, 0, 0);
                XReparentWindow (display, client, made, 0, 20);
                XMapWindow (display, client);
                XMapWindow (display, made);
                XSync (display, False);
            });
        return made;
    }

    // Starts taking the client out of its frame and destroying the frame
    // (or, with the client still inside, destroying both); returns at once.
    void unmanage (::Window frameWindow, ::Window client, bool withClient)
    {
        std::lock_guard<std::mutex> lock (mutex);
        job = [this, frameWindow, client, withClient]
        {
            std::this_thread::sleep_for (std::chrono::microseconds (jitter (random)));
            if (! withClient)
                XReparentWindow (display, client, DefaultRootWindow (display), 0, 0);
            XDestroyWindow (display, frameWindow);
            XSync (display, False);
        };
        done = false;
        wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [this] { return done; });
    }

private:
    template <typename Job> void call (Job&& work)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            job = std::forward<Job> (work);
            done = false;
            wake.notify_all();
        }
        waitIdle();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! stopping)
        {
            wake.wait (lock, [this] { return job != nullptr; });
            auto work = std::move (job);
            job = nullptr;
            lock.unlock();
            work();
            lock.lock();
            done = true;
            wake.notify_all();
        }
    }

    ::Display* display = nullptr;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool done = true;
    bool stopping = false;
    std::mt19937 random{32};
    std::uniform_int_distribution<int> jitter{0, 400};
};

// The windows below a window with their depth (1 for its children), as seen now.
std::vector<std::pair<::Window, int>> descendants (::Window top)
{
    std::vector<std::pair<::Window, int>> found;
    trappedOnHost (
        [&]
        {
            std::vector<std::pair<::Window, int>> pending{{top, 0}};
            while (! pending.empty())
            {
                const auto [w, depth] = pending.back();
                pending.pop_back();
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree (hostDisplay, w, &root, &parent, &children, &count) == 0)
                    continue;
                for (unsigned i = 0; i < count; ++i)
                {
                    found.push_back ({children[i], depth + 1});
                    pending.push_back ({children[i], depth + 1});
                }
                if (children != nullptr)
                    XFree (children);
            }
        });
    return found;
}

bool viewable (::Window w)
{
    bool result = false;
    trappedOnHost (
        [&]
        {
            XWindowAttributes attributes{};
            result = XGetWindowAttributes (hostDisplay, w, &attributes) != 0 && attributes.map_state == IsViewable;
        });
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr,
                      "usage: %s <bundle.vst3> <least cycles> <most cycles> <seconds> unmanage|destroy-first [page]\n",
                      argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];
    const long leastCycles = std::atol (argv[2]);
    const long mostCycles = std::atol (argv[3]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (std::atol (argv[4]));
    const std::string close = argv[5];
    const bool intoPage = argc > 6 && std::string (argv[6]) == "page";
    if (close != "unmanage" && close != "destroy-first")
        fail ("unknown close: " + close);

    XInitThreads();
    hostDisplay = XOpenDisplay (nullptr);
    if (hostDisplay == nullptr)
        fail ("cannot open the display");
    XSetErrorHandler (endingErrorHandler);

    // The atoms a desktop's window manager has made, which the framework
    // takes for granted (a bare server lacks them until some client makes
    // them; this connection stays open, so the server keeps them).
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"})
        XInternAtom (hostDisplay, name, False);
    XSync (hostDisplay, False);

    std::string failure;
    auto plugin = PlainVst3Plugin::load (bundle, failure);
    if (plugin == nullptr)
        fail (failure);
    auto* controller = &plugin->controller();

    RunLoop runLoop;
    WindowManager windowManager;
    const auto root = DefaultRootWindow (hostDisplay);

    long cycles = 0;
    while (cycles < mostCycles && std::chrono::steady_clock::now() < deadline)
    {
        cycleNumber = ++cycles;
        auto* view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            fail ("no editor view");
        ViewRect size{};
        view->getSize (&size);

        // The host's top-level window and, inside it, the window it hands the
        // plug-in, as a GTK socket.
        const auto hostWindow = XCreateSimpleWindow (hostDisplay, root, 0, 0, (unsigned)size.getWidth(),
                                                     (unsigned)size.getHeight(), 0, 0, 0);
        const auto parent = XCreateSimpleWindow (hostDisplay, hostWindow, 0, 0, (unsigned)size.getWidth(),
                                                 (unsigned)size.getHeight(), 0, 0, 0);
        XMapWindow (hostDisplay, parent);
        XSync (hostDisplay, False);
        const auto frameWindow = windowManager.frame (hostWindow, size.getWidth(), size.getHeight());
        runLoop.parent = parent;

        view->setFrame (&runLoop);
        if (view->attached ((void*)parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
            fail ("the view does not attach");

        // The window to give the focus to: the plug-in's own (the parent's
        // child), or the page's (embedded in the plug-in's window: the
        // parent's child holds the embedding window, which holds the page's).
        ::Window focusTarget = 0;
        const int targetDepth = intoPage ? 3 : 1;
        const auto waitLimit = std::chrono::steady_clock::now() + std::chrono::seconds (intoPage ? 20 : 2);
        while (focusTarget == 0 && std::chrono::steady_clock::now() < waitLimit)
        {
            runLoop.pump (std::chrono::milliseconds (intoPage ? 20 : 1));
            for (const auto& [w, depth] : descendants (parent))
                if (depth == targetDepth && focusTarget == 0 && viewable (w))
                    focusTarget = w;
        }
        if (focusTarget == 0)
            fail (intoPage ? "the page's window was not embedded" : "the plug-in's window was not shown");
        trappedOnHost ([&] { XSetInputFocus (hostDisplay, focusTarget, RevertToParent, CurrentTime); });
        runLoop.pump (std::chrono::milliseconds (intoPage ? 30 : 1));

        // Close: the host hides its window (the focus falls back to the
        // frame) and the window manager unmanages it, or the window manager
        // destroys it all; the plug-in serves its events meanwhile.
        const bool destroyFirst = close == "destroy-first";
        if (! destroyFirst)
        {
            XUnmapWindow (hostDisplay, hostWindow);
            XFlush (hostDisplay);
        }
        windowManager.unmanage (frameWindow, hostWindow, destroyFirst);
        runLoop.pump (std::chrono::milliseconds (4));
        windowManager.waitIdle();
        runLoop.pump (std::chrono::milliseconds (2));

        view->removed();
        view->setFrame (nullptr);
        view->release();
        runLoop.parent = 0;
        trappedOnHost ([&] { XDestroyWindow (hostDisplay, hostWindow); });
        runLoop.pump (std::chrono::milliseconds (1));
    }
    plugin.reset();

    std::printf ("%ld cycles (at least %ld asked for), no X error\n", cycles, leastCycles);
    return cycles >= leastCycles ? 0 : 2;
}
