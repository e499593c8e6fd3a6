#include "app/StartChecks.h"

#include <csignal>
#include <juce_events/juce_events.h>
#include <sys/signalfd.h>
#include <unistd.h>

juce::String missingDisplayReason()
{
    const juce::String display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (display.isEmpty())
        return "no display: DISPLAY is not set. The window needs an X display (or XWayland).";

    // The framework loads the X library at run time too; a connection tried here costs a moment.
    juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return "no display: the X library (libX11.so.6) could not be loaded.";

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto open = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (x11.getFunction ("XCloseDisplay"));

    if (open == nullptr || close == nullptr)
        return "no display: the X library (libX11.so.6) could not be loaded.";

    void* connection = open (display.toRawUTF8());
    if (connection == nullptr)
        return "no display: the X display \"" + display + "\" could not be opened.";

    close (connection);
    return {};
}

namespace
{
    sigset_t quitSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        return set;
    }

    int signalFd = -1;
}

void blockQuitSignals()
{
    const auto set = quitSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

void deliverQuitSignals (std::function<void (int)> onSignal)
{
    const auto set = quitSignals();
    signalFd = signalfd (-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);

    if (signalFd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalFd, [callback = std::move (onSignal)] (int fd)
    {
        signalfd_siginfo info {};
        while (read (fd, &info, sizeof (info)) == (ssize_t) sizeof (info))
            callback ((int) info.ssi_signo);
    });
}

void stopDeliveringQuitSignals()
{
    if (signalFd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (signalFd);
    close (signalFd);
    signalFd = -1;
}
