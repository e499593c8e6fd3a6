#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// A number as the options and the settings files give it: digits with at most one decimal point
// ("30", "1.5", ".5", "2."), no sign, exponent, spaces or other characters; nothing when the text
// is not one, or the number lies outside [min, max]. ("1.2.3" and "1..5" are not numbers: read
// as far as they go they would be 1.2 and 1.)
std::optional<double> parseDecimal (const juce::String& text, double min, double max);
