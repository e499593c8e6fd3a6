#include "app/DisplayLoss.h"

#include <BuildSettings.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli/ExitStatus.h"

// The framework's X window system (the display it opened) is declared along with the X headers,
// whose macros would clash with names above: last.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    std::atomic<engine::Recorder*> recorderToClose { nullptr };

    // The longest the files of a stopped take are waited for before leaving anyway.
    constexpr int closeTimeoutMs = 60000;

    // Called by the X library once the connection is gone; it must not return into the window code.
    void displayGone (::Display*, void*)
    {
        std::fprintf (stderr, "%s: the connection to the X display was lost\n", BuildSettings::programName);

        auto* recorder = recorderToClose.load();
        if (recorder != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        {
            recorder->stop();

            if (! recorder->waitUntilClosed (closeTimeoutMs))
                std::fprintf (stderr, "%s: the take's files were not closed within %d s\n", BuildSettings::programName,
                              closeTimeoutMs / 1000);
        }

        std::fflush (stderr);
        std::_Exit (cli::noDisplay);
    }
}

bool closeTakesWhenTheDisplayGoes (engine::Recorder& recorder)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;

    // The framework loads the X library at run time; this is the same, already loaded, library.
    // (XSetIOErrorExitHandler is X11's own since libX11 1.7.)
    static juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return true;

    if (auto set = reinterpret_cast<decltype (&XSetIOErrorExitHandler)> (x11.getFunction ("XSetIOErrorExitHandler")))
    {
        recorderToClose = &recorder;
        set (display, displayGone, nullptr);
    }

    return true;
}

void stopClosingTakesWhenTheDisplayGoes()
{
    recorderToClose = nullptr;
}
