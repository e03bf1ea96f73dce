// vantorel-x-error-trap-check: the X error traps that the framework's X11
// window code gets at build time (cmake/patches/x11-error-traps.patch), on
// connections of this process to the X server named by DISPLAY, one the
// plug-in's, one the host's. While a trap is open on any thread, an error on
// the trapped connection reaches no handler, however it is read (while
// waiting for a reply, at the trap's closing sync, with events); an error on
// another connection reaches the handler the host has installed at that
// moment, once, whatever the host did with the process-wide handler before
// and meanwhile, also from another thread; the handler the host installed is
// the one installed after the trap.
//
// The framework's window system, started in a process of the host's (once per
// process: each such case runs in a child of its own), leaves the host's
// handler installed and reached by the host's errors, also when the host's
// errors or handler swaps fall inside its shared-memory check and when that
// check cannot make its image; the check uses shared memory exactly when the
// server attaches its segment.
//
// Prints one "result:" line per case; exits 0 when all hold. A case that does
// not end (a handler that hands errors to itself spins) ends the check with
// its name.

// The framework's declarations of its X11 binding come with this.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace juce
{
void juce_openXErrorTrap (::Display*);
void juce_closeXErrorTrap (::Display*);
} // namespace juce

namespace
{
struct SeenError
{
    ::Display* display;
    int code;
};

// Handlers may be called on any thread that reads a connection.
struct ErrorLog
{
    std::mutex lock;
    std::vector<SeenError> errors;

    void add (::Display* display, int code)
    {
        const std::lock_guard<std::mutex> guard (lock);
        errors.push_back ({display, code});
    }
    std::vector<SeenError> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (errors, {});
    }
};
ErrorLog seen;        // by the host's handler, installed before each case
ErrorLog seenByOther; // by a handler another party installs for a while

int recordingHandler (::Display* display, XErrorEvent* event)
{
    seen.add (display, event->error_code);
    return 0;
}

int otherHandler (::Display* display, XErrorEvent* event)
{
    seenByOther.add (display, event->error_code);
    return 0;
}

// A request without a reply that fails with BadWindow once the server reads it.
void badRequest (::Display* display)
{
    XMapWindow (display, 0x3fffff);
}

bool sameErrors (const std::vector<SeenError>& a, const std::vector<SeenError>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].display != b[i].display || a[i].code != b[i].code)
            return false;
    return true;
}

// A handler that hands errors to itself spins for ever: such a case ends the
// check with its name, long before the test's time limit.
void runWithin (std::chrono::seconds limit, const char* name, const std::function<void()>& run)
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog (
        [&]
        {
            std::unique_lock<std::mutex> guard (lock);
            if (! ended.wait_for (guard, limit, [&] { return done; }))
            {
                std::printf ("result: FAIL %s (did not end within %lld s)\n", name, (long long)limit.count());
                std::fflush (stdout);
                std::_Exit (1);
            }
        });
    run();
    {
        const std::lock_guard<std::mutex> guard (lock);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
}

// What the host does while the framework checks for shared memory, as its
// other threads may: called right after the check attached its segment and
// before it asks the server to attach it.
void (*whileCheckingSharedMemory) (int segment, void* attached) = nullptr;
// The allocation of this function fails (XShmCreateImage: its image is the
// only thing it allocates, and it fails only when that does).
std::atomic<const void*> allocationFailsIn{nullptr};
} // namespace

// Whoever frees the memory must have allocated it: the sanitizers' allocator
// when the check is built with them, the C library's otherwise.
extern "C" void* __interceptor_calloc (size_t, size_t) __attribute__ ((weak));
extern "C" void* __libc_calloc (size_t, size_t);

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    if (const void* failing = allocationFailsIn.load (std::memory_order_relaxed))
    {
        Dl_info caller;
        if (dladdr (__builtin_return_address (0), &caller) != 0 && caller.dli_saddr == failing)
            return nullptr;
    }
    return __interceptor_calloc != nullptr ? __interceptor_calloc (count, size) : __libc_calloc (count, size);
}

extern "C" void* shmat (int segment, const void* address, int flags) noexcept
{
    static const auto attach = reinterpret_cast<void* (*)(int, const void*, int)> (dlsym (RTLD_NEXT, "shmat"));
    void* const attached = attach (segment, address, flags);
    if (attached != reinterpret_cast<void*> (-1) && whileCheckingSharedMemory != nullptr)
        whileCheckingSharedMemory (segment, attached);
    return attached;
}

namespace
{
::Display* hostConnection = nullptr;
XErrorHandler foundByHost = nullptr;

struct DisplayStartCase
{
    const char* name;
    void (*beforeStart)();
    void (*whileChecking) (int segment, void* attached);
    void (*afterStart)();
    bool imageCannotBeMade;
    size_t hostErrorsDuringStart;
    bool sharedMemoryUsed;
};

const DisplayStartCase displayStartCases[]{
    {"display start: the host's handler stays installed, shared memory is used", nullptr, nullptr, nullptr, false, 0,
     true},
    {"display start: the shared-memory check cannot make its image", nullptr, nullptr, nullptr, true, 0, false},
    {"display start: an error on the host's connection during the shared-memory check reaches the host", nullptr,
     [] (int, void*)
     {
         badRequest (hostConnection);
         XSync (hostConnection, False);
     },
     nullptr, false, 1, true},
    {"display start: the host swaps its handler in during the shared-memory check and puts back what it found after",
     nullptr, [] (int, void*) { foundByHost = XSetErrorHandler (otherHandler); },
     [] { XSetErrorHandler (foundByHost); }, false, 0, true},
    {"display start: the host swaps its handler in before and puts back what it found during the shared-memory check",
     [] { foundByHost = XSetErrorHandler (otherHandler); }, [] (int, void*) { XSetErrorHandler (foundByHost); },
     nullptr, false, 0, true},
    // As when the server runs on another machine: the segment is gone before
    // the server attaches it. The check's error goes to no handler.
    {"display start: the server cannot attach the segment, shared memory is not used", nullptr,
     [] (int segment, void* attached)
     {
         shmctl (segment, IPC_RMID, nullptr);
         shmdt (attached);
     },
     nullptr, false, 0, false},
};

// Starts the framework's window system in this process, with the host's
// connection open and its handler installed, and returns whether all held.
bool runDisplayStartCase (const DisplayStartCase& c)
{
    if (XInitThreads() == 0 || ! juce::X11Symbols::getInstance()->loadAllSymbols() ||
        (hostConnection = XOpenDisplay (nullptr)) == nullptr)
    {
        std::printf ("result: FAIL %s (no X connection)\n", c.name);
        return false;
    }
    XSetErrorHandler (recordingHandler);

    bool usesSharedMemory = false;
    std::vector<SeenError> errors;
    XErrorHandler after = nullptr;
    runWithin (std::chrono::seconds (30), c.name,
               [&]
               {
                   if (c.beforeStart != nullptr)
                       c.beforeStart();
                   if (c.imageCannotBeMade)
                       allocationFailsIn =
                           reinterpret_cast<const void*> (juce::X11Symbols::getInstance()->xShmCreateImage);
                   whileCheckingSharedMemory = c.whileChecking;
                   auto* windowSystem = juce::XWindowSystem::getInstance();
                   whileCheckingSharedMemory = nullptr;
                   allocationFailsIn = nullptr;
                   if (c.afterStart != nullptr)
                       c.afterStart();

                   // Pending paints are counted only for shared-memory images.
                   windowSystem->addPendingPaintForWindow (1);
                   usesSharedMemory = windowSystem->getNumPaintsPendingForWindow (1) == 1;

                   badRequest (hostConnection);
                   XSync (hostConnection, False);
                   after = XSetErrorHandler (recordingHandler);
                   errors = seen.take();
               });

    std::vector<SeenError> expected (c.hostErrorsDuringStart + 1, {hostConnection, BadWindow});
    const bool held =
        sameErrors (errors, expected) && after == recordingHandler && usesSharedMemory == c.sharedMemoryUsed;
    std::printf ("result: %s %s (%zu of %zu errors of the host reached its handler; %s; shared memory %s)\n",
                 held ? "PASS" : "FAIL", c.name, errors.size(), expected.size(),
                 after == recordingHandler ? "its handler is installed after" : "another handler is installed after",
                 usesSharedMemory ? "used" : "not used");
    return held;
}

// Each display start in a child process, before this one opens any connection.
bool runDisplayStartCases()
{
    bool passed = true;
    for (const auto& c : displayStartCases)
    {
        std::fflush (stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            const bool held = runDisplayStartCase (c);
            std::fflush (stdout);
            std::_Exit (held ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status))
            std::printf ("result: FAIL %s (the child process %s)\n", c.name, child < 0 ? "did not start" : "crashed");
        passed = passed && child > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
    return passed;
}
} // namespace

int main()
{
    // The lines before a case that never ends must reach the log.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    const bool displayStartsHeld = runDisplayStartCases();

    // Two threads of the cases below use one connection, as the plug-in's
    // message threads do.
    if (XInitThreads() == 0)
    {
        std::puts ("result: FAIL Xlib has no thread support");
        return 2;
    }
    // The framework binds its X functions at run time, when its window
    // system starts; the traps call them through that binding.
    if (! juce::X11Symbols::getInstance()->loadAllSymbols())
    {
        std::puts ("result: FAIL the framework cannot load the X libraries");
        return 2;
    }
    ::Display* plugin = XOpenDisplay (nullptr);
    ::Display* host = XOpenDisplay (nullptr);
    if (plugin == nullptr || host == nullptr)
    {
        std::puts ("result: FAIL cannot open the display");
        return 2;
    }
    XSetErrorHandler (recordingHandler);

    // A window of the plug-in's connection whose property changes come back
    // as events.
    const auto eventWindow = XCreateSimpleWindow (plugin, DefaultRootWindow (plugin), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput (plugin, eventWindow, PropertyChangeMask);
    XSync (plugin, False);

    // Anything that goes wrong beyond the errors the host's handler saw.
    std::vector<std::string> problems;

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<SeenError> expected;
        XErrorHandler expectedAfter;
    };
    const std::vector<Case> cases{
        {"an error on the trapped connection is dropped, also one that arrives only at the closing sync",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             badRequest (plugin);
             XSync (plugin, False);
             badRequest (plugin);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         recordingHandler},
        {"an error on the trapped connection read with events, not with a reply, is dropped",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             badRequest (plugin);
             XChangeProperty (plugin, eventWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*> ("x"), 1);
             XEvent event;
             XWindowEvent (plugin, eventWindow, PropertyChangeMask, &event);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         recordingHandler},
        {"an error on another connection inside a trap reaches the handler before, unchanged",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             badRequest (host);
             XSync (host, False);
             juce::juce_closeXErrorTrap (plugin);
         },
         {{host, BadWindow}},
         recordingHandler},
        {"nested traps: the inner one closing leaves the outer one open",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             juce::juce_openXErrorTrap (plugin);
             juce::juce_closeXErrorTrap (plugin);
             badRequest (plugin);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         recordingHandler},
        {"a trap open on another thread drops the error of a request made on this one",
         [&]
         {
             std::promise<void> opened, mayClose;
             std::thread trapping (
                 [&]
                 {
                     juce::juce_openXErrorTrap (plugin);
                     opened.set_value();
                     mayClose.get_future().wait();
                     juce::juce_closeXErrorTrap (plugin);
                 });
             opened.get_future().wait();
             badRequest (plugin);
             XSync (plugin, False);
             mayClose.set_value();
             trapping.join();
         },
         {},
         recordingHandler},
        {"after the trap an error on the plug-in's connection reaches the handler again",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             juce::juce_closeXErrorTrap (plugin);
             badRequest (plugin);
             XSync (plugin, False);
         },
         {{plugin, BadWindow}},
         recordingHandler},
        {"a handler installed while a trap is open stays installed",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             XSetErrorHandler (otherHandler);
             juce::juce_closeXErrorTrap (plugin);
         },
         {},
         otherHandler},
        {"a handler put back after the trap it was replaced in closed, then errors on both connections in a trap",
         [&]
         {
             juce::juce_openXErrorTrap (plugin);
             const auto found = XSetErrorHandler (otherHandler);
             juce::juce_closeXErrorTrap (plugin);
             XSetErrorHandler (found);
             juce::juce_openXErrorTrap (plugin);
             badRequest (host);
             XSync (host, False);
             badRequest (plugin);
             juce::juce_closeXErrorTrap (plugin);
         },
         {{host, BadWindow}},
         recordingHandler},
        {"an older handler put back while a trap is open (installed before it opened, put back inside)",
         [&]
         {
             const auto older = XSetErrorHandler (otherHandler);
             juce::juce_openXErrorTrap (plugin);
             XSetErrorHandler (older);
             badRequest (plugin);
             XSync (plugin, False);
             badRequest (host);
             XSync (host, False);
             juce::juce_closeXErrorTrap (plugin);
         },
         {{host, BadWindow}},
         recordingHandler},
        {"traps with errors on one thread, handlers swapped around errors of the host's connection on another, "
         "then an error on each connection",
         [&]
         {
             constexpr int rounds = 5000;
             std::thread trapping (
                 [&]
                 {
                     for (int i = 0; i < rounds; ++i)
                     {
                         juce::juce_openXErrorTrap (plugin);
                         badRequest (plugin);
                         juce::juce_closeXErrorTrap (plugin);
                     }
                 });
             for (int i = 0; i < rounds; ++i)
             {
                 const auto old = XSetErrorHandler (otherHandler);
                 badRequest (host);
                 XSync (host, False);
                 XSetErrorHandler (old);
             }
             trapping.join();

             const auto byOther = seenByOther.take();
             int onHost = 0;
             for (const auto& error : byOther)
                 onHost += error.display == host ? 1 : 0;
             if (onHost != rounds || byOther.size() != size_t (rounds))
                 problems.push_back ("the swapped-in handler saw " + std::to_string (onHost) + " of " +
                                     std::to_string (rounds) + " errors of the host's connection and " +
                                     std::to_string (byOther.size() - size_t (onHost)) + " of the plug-in's");
             const auto byHost = seen.take();
             if (! byHost.empty())
                 problems.push_back ("the host's handler saw " + std::to_string (byHost.size()) +
                                     " errors while the other one was installed or a trap was open");

             badRequest (host);
             XSync (host, False);
             badRequest (plugin);
             XSync (plugin, False);
         },
         {{host, BadWindow}, {plugin, BadWindow}},
         recordingHandler},
        {"connections opened and closed one after another each have their errors trapped",
         [&]
         {
             for (int i = 0; i < 40; ++i)
             {
                 ::Display* connection = XOpenDisplay (nullptr);
                 if (connection == nullptr)
                 {
                     problems.push_back ("cannot open another connection");
                     return;
                 }
                 juce::juce_openXErrorTrap (connection);
                 badRequest (connection);
                 juce::juce_closeXErrorTrap (connection);
                 XCloseDisplay (connection);
             }
         },
         {},
         recordingHandler},
    };

    bool passed = true;
    for (const auto& c : cases)
    {
        XSetErrorHandler (recordingHandler);
        seen.take();
        seenByOther.take();
        problems.clear();
        runWithin (std::chrono::seconds (30), c.name, c.run);
        const auto after = XSetErrorHandler (recordingHandler);
        const auto errors = seen.take();
        const bool same = problems.empty() && sameErrors (errors, c.expected) && after == c.expectedAfter;
        std::printf ("result: %s %s (%zu errors reached the handler%s)\n", same ? "PASS" : "FAIL", c.name,
                     errors.size(), after == c.expectedAfter ? "" : "; another handler is installed after it");
        for (const auto& problem : problems)
            std::printf ("  %s\n", problem.c_str());
        passed = passed && same;
    }

    XDestroyWindow (plugin, eventWindow);
    XCloseDisplay (host);
    XCloseDisplay (plugin);
    return passed && displayStartsHeld ? 0 : 1;
}
