/*
 * Checks the characters first, then converts and tests the range, so getDoubleValue meets only
 * digits and one point.
 */
#include "util/DecimalNumber.h"

std::optional<double> parseDecimal (const juce::String& text, double min, double max)
{
    int digits = 0, points = 0;
    for (const auto c : text)
    {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return std::nullopt;
    }
    // Empty text and a lone "." stop here; getDoubleValue would read both as 0.
    if (digits == 0 || points > 1)
        return std::nullopt;

    const auto number = text.getDoubleValue();
    if (! (number >= min && number <= max))
        return std::nullopt;
    return number;
}
