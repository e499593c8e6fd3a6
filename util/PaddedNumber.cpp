/*
 * Formats through a stream: 7 at width 3 gives 007.
 */
#include "util/PaddedNumber.h"

#include <iomanip>
#include <sstream>

juce::String paddedNumber (int value, int width)
{
    std::ostringstream out;
    out << std::setw (width) << std::setfill ('0') << value;
    return juce::String (out.str());
}
