#pragma once

#include <juce_core/juce_core.h>

// The bytes of sample data that numChannels mono files of bitsPerSample-bit PCM gain each second.
// Any thread.
inline juce::int64 audioBytesPerSecond (double sampleRate, int bitsPerSample, int numChannels) noexcept
{
    return (juce::int64) (sampleRate * (double) ((juce::int64) (bitsPerSample / 8) * numChannels));
}
