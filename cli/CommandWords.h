#pragma once

#include <juce_core/juce_core.h>

#include "cli/ExitStatus.h"

// How the commands tell what went wrong: errors and usage errors on standard error, with their
// exit statuses. Plain: no device, no file.
namespace cli
{
    // A usage error, with its text.
    struct OptionError
    {
        juce::String message;
    };

    // "PROGRAM: message" on standard error.
    void printError (const juce::String& message);

    // A usage error on standard error, with a pointer to --help. Returns usageError.
    int refuse (const juce::String& message);

    // Tells that a quit signal ended the command before its take's first sample. Returns
    // interrupted.
    int interruptedBeforeTheTake();
}
