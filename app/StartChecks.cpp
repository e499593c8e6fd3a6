/*
 * Tries out the X display with an X library loaded at run time, and turns the first step that
 * fails into a message for the caller to print.
 */
#include "app/StartChecks.h"

#include <juce_core/juce_core.h>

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

    // Both are checked before connecting, so no connection is opened that could not be closed
    // again.
    if (open == nullptr || close == nullptr)
        return "no display: the X library (libX11.so.6) could not be loaded.";

    void* connection = open (display.toRawUTF8());
    if (connection == nullptr)
        return "no display: the X display \"" + display + "\" could not be opened.";

    // The library is released when x11 goes out of scope, so the connection must be closed before
    // returning.
    close (connection);
    return {};
}
