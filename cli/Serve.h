#pragma once

#include <juce_core/juce_core.h>
#include <variant>
#include <vector>

#include "cli/CommandWords.h"

// "serve": the long-running front end. It listens first (an address it can't bind ends it before
// any device is touched), opens the device and waits; takes start and stop from the page or the
// API, and end on the quit signals as "record" does. Message thread.
namespace cli
{
    inline constexpr const char* defaultListen = "127.0.0.1:8765";

    struct ServeOptions
    {
        juce::String device;
        juce::String folder;
        juce::String channels { "all" };   // ticked at the start
        juce::String rate;
        int bits = 24;
        juce::String prefix { "Track" };
        juce::String listen { defaultListen };
        bool broadcastWave = false;
    };

    // The arguments after "serve".
    std::variant<ServeOptions, OptionError> parseServeOptions (const juce::ArgumentList& args);

    // Runs "serve" to its end; the exit status.
    int serve (const juce::ArgumentList& args);
}
