#pragma once

#include <juce_core/juce_core.h>

// Counter text "HH:MM:SS.t", as the window's counter, the status line and the page show it:
// hours grow past two digits, tenths are truncated. Any thread.

// The time between two millisecond-counter readings. The difference is taken in unsigned 32-bit
// arithmetic, so a counter that wrapped in between still gives the right time.
juce::String counterText (juce::uint32 startMs, juce::uint32 nowMs);

// The time of a sample in a take at the rate: sample 4800 at 48 kHz is "00:00:00.1", 4799 still
// "00:00:00.0". None (0) for a rate that is not above 0 or a sample before the first.
juce::String counterTextForSamples (juce::int64 samples, double sampleRate);
