#pragma once

#include <juce_core/juce_core.h>

// The words both commands that run without a window share ("record" and "serve"): the exit
// statuses and how a usage error is told. Plain: no device, no file.
namespace cli
{
    // Exit statuses.
    enum Status
    {
        ok = 0,
        usageError = 2,
        deviceError = 3,
        fileError = 4,
        takeFailed = 5,
        interrupted = 6,     // a quit signal came before the take's first sample: nothing was recorded
        deviceLost = 7,      // the device stopped delivering audio during the take
        listenError = 8      // serve: the address could not be bound
    };

    // A usage error, with its text.
    struct OptionError
    {
        juce::String message;
    };

    // "brivel-recorder: message" on standard error.
    void printError (const juce::String& message);

    // A usage error on standard error, with a pointer to --help. Returns usageError.
    int refuse (const juce::String& message);

    // Tells that a quit signal ended the command before its take's first sample. Returns
    // interrupted.
    int interruptedBeforeTheTake();
}
