#pragma once

#include <juce_core/juce_core.h>

// The recorder without a window: "devices", "record", "align" and "serve" on the command line. Never connects to a
// display.
namespace cli
{
    // True when the first argument asks for the command line instead of the window.
    bool isCommand (const juce::ArgumentList& args);

    // Runs the command and returns the process's exit status.
    int run (const juce::ArgumentList& args);
}
