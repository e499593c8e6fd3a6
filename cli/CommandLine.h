#pragma once

#include <juce_core/juce_core.h>
#include <variant>

#include "cli/CommandWords.h"

// The recorder without a window: "devices", "record", "align" and "serve" on the command line. Never connects to a
// display.
namespace cli
{
    // The program's arguments (argv[0], its name, first) as text. They are read as UTF-8 whatever the locale says:
    // Linux's file names and terminals are UTF-8, and a C locale (a service's) says nothing about them. An argument
    // that is not UTF-8 is refused, showing its bytes that are not as \xNN: no other encoding is guessed at.
    std::variant<juce::ArgumentList, OptionError> decodeArguments (int argc, const char* const* argv);

    // True when the first argument asks for the command line instead of the window.
    bool isCommand (int argc, const char* const* argv);

    // Runs the command and returns the process's exit status (a usage error for an argument that is not UTF-8).
    int run (int argc, const char* const* argv);
}
