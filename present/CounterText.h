#pragma once

#include <juce_core/juce_core.h>

// Counter text "HH:MM:SS.t" for the time between two millisecond-counter readings. The
// difference is taken in unsigned 32-bit arithmetic, so a counter that wrapped in between
// still gives the right time; hours grow past two digits, tenths are truncated.
juce::String counterText (juce::uint32 startMs, juce::uint32 nowMs);
