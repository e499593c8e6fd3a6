#include "present/SizeText.h"

#include "util/PaddedNumber.h"

juce::String megabytesText (juce::int64 bytes, int decimals, const char* unit)
{
    // In double: a take's byte count outgrows what a float counts exactly.
    return juce::String ((double) bytes / 1048576.0, decimals) + " " + unit;
}

juce::String clockDurationText (double seconds)
{
    const auto whole = (juce::int64) seconds;
    return paddedNumber ((int) (whole / 3600), 2) + ":" + paddedNumber ((int) (whole / 60 % 60), 2) + ":"
           + paddedNumber ((int) (whole % 60), 2);
}
