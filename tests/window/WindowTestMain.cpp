#include <cstdio>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StartChecks.h"
#include "support/LateTestWatch.h"
#include "support/TempHome.h"

namespace
{
    // On a desktop the window manager has named the window protocols and states (WM_PROTOCOLS,
    // WM_STATE, ...) long before a program opens a window; on the tests' bare Xvfb nothing has, and
    // the framework, which only looks those names up, then fails the X requests about a window.
    // Named here as a desktop names them, before the framework looks, by a connection held for the
    // whole run (a display whose last client leaves forgets its names). libX11 is loaded at run
    // time, as the framework does.
    class WindowManagerNames
    {
    public:
        WindowManagerNames()
        {
            if (! x11.open ("libX11.so.6"))
                return;

            auto open = reinterpret_cast<void* (*) (const char*)> (x11.getFunction ("XOpenDisplay"));
            auto intern = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (x11.getFunction ("XInternAtom"));
            close = reinterpret_cast<int (*) (void*)> (x11.getFunction ("XCloseDisplay"));
            if (open == nullptr || intern == nullptr || close == nullptr || (display = open (nullptr)) == nullptr)
                return;

            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                      "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                (void) intern (display, name, 0);
        }

        ~WindowManagerNames()
        {
            if (display != nullptr)
                close (display);
        }

    private:
        juce::DynamicLibrary x11;
        int (*close) (void*) = nullptr;
        void* display = nullptr;
    };
}

int main (int argc, char** argv)
{
    const bool deathTest = runsOneDeathTest (argc, argv);   // before gtest takes its flags out of argv
    ::testing::InitGoogleTest (&argc, argv);

    // The window's tests draw real components: without a display they cannot run at all (listing
    // them, as the build does, needs none).
    if (const auto reason = ::testing::GTEST_FLAG (list_tests) ? juce::String() : missingDisplayReason(); reason.isNotEmpty())
    {
        std::fprintf (stderr, "window_tests: %s\n", reason.toRawUTF8());
        return 1;
    }

    // Tests never see the real home folder: settings and recordings go to a temporary one.
    TempHome home (deathTest);
    const WindowManagerNames names;
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = LateTestWatch::runAllTests (std::chrono::seconds (90));   // CTest gives each test 120 s
    return result;
}
