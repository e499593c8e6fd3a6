/*
 * Converts saved setting texts into combo box ids and checks a saved folder path. The functions
 * share no state and report no error: odd text becomes a fallback value.
 */
#include "settings/SettingsValues.h"

#include <cmath>
#include <limits>

int comboIdFromSetting (const juce::String& value)
{
    const double number = value.getDoubleValue();

    if (! std::isfinite (number))
        return 0;

    // The clamp has to come before the cast, since converting a double outside the int range is
    // undefined.
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    return (int) std::trunc (juce::jlimit (lowest, highest, number));
}

int sampleRateIdFromSetting (const juce::String& value)
{
    auto p = value.getCharPointer();

    while (*p == ' ' || *p == '\t')
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 number = 0;
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;

    while (*p >= '0' && *p <= '9')
    {
        // Stopping at 2147483648 on each digit keeps the next multiplication by ten inside 64
        // bits, however many digits follow.
        number = juce::jmin (limit, number * 10 + (juce::int64) (p.getAndAdvance() - '0'));
    }

    if (negative)
        number = -number;

    const int id = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), number);
    return id == 0 ? 44100 : id;
}

bool isAcceptableFolderPath (const juce::String& value)
{
    constexpr int pathMaxBytes = 4096;   // Linux's PATH_MAX, the terminating zero included
    // The byte count leaves out the terminating zero, so 4095 bytes pass and 4096 do not.
    return (int) value.getNumBytesAsUTF8() < pathMaxBytes;
}
