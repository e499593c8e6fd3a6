#include "present/CounterText.h"

#include <cmath>

#include "util/PaddedNumber.h"

namespace
{
    juce::String textForTenths (juce::int64 tenths)
    {
        const auto total = tenths / 10;

        juce::String text;
        text.append (paddedNumber ((int) (total / 3600), 2), 10);
        text.append (":", 10);
        text.append (paddedNumber ((int) (total % 3600 / 60), 2), 10);
        text.append (":", 10);
        text.append (paddedNumber ((int) (total % 60), 2), 10);
        text.append (".", 10);
        text.append (paddedNumber ((int) (tenths % 10), 1), 10);
        return text;
    }
}

juce::String counterText (juce::uint32 startMs, juce::uint32 nowMs)
{
    const juce::uint32 elapsedMs = nowMs - startMs;
    return textForTenths ((juce::int64) (elapsedMs / 100));
}

juce::String counterTextForSamples (juce::int64 samples, double sampleRate)
{
    // In whole tenths, counted from the samples: a sample on a tenth's edge is in that tenth (the
    // quotient of two integers, exact in double up to far past any take, rounds to the integer).
    if (! (sampleRate > 0.0) || samples <= 0)
        return textForTenths (0);
    return textForTenths ((juce::int64) std::floor ((double) samples * 10.0 / sampleRate));
}
