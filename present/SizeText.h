#pragma once

#include <juce_core/juce_core.h>

// Sizes and spans of time as the status displays write them. Any thread.

// bytes in mebibytes with the given decimals and unit, e.g. "10.0 MB".
juce::String megabytesText (juce::int64 bytes, int decimals, const char* unit);

// Whole seconds as "HH:MM:SS" (the hours may run past 99).
juce::String clockDurationText (double seconds);
