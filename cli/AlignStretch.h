#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// align's arithmetic: from the takes' starts and lengths to where each starts against the
// earliest and the stretch they all share. Plain numbers, no file: any thread.
namespace cli
{
    // A take as the lining up sees it.
    struct TakeSpan
    {
        juce::int64 start = 0;       // samples since 1970-01-01 00:00 on the clock the takes are compared by
        juce::int64 length = 0;      // samples
        double sampleRate = 0.0;
    };

    // The takes against each other, in their order.
    struct TakesLinedUp
    {
        std::vector<juce::int64> offsets;   // each take's start after the earliest start
        juce::int64 sharedStart = 0;        // the latest start, where the stretch all takes share begins
        juce::int64 sharedLength = 0;       // from there to the earliest end; 0 when they share no moment
        std::vector<juce::int64> into;      // how far into each take the shared stretch begins
    };

    // The takes lined up (none: nothing, and no stretch shared); nullopt and the reason when they
    // are at different rates: they can't be lined up sample for sample.
    std::optional<TakesLinedUp> lineUp (const std::vector<TakeSpan>& takes, juce::String& error);
}
