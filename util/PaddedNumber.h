#pragma once

#include <juce_core/juce_core.h>

// Decimal text of value, left-filled with '0' to at least width characters; never cut.
juce::String paddedNumber (int value, int width);
