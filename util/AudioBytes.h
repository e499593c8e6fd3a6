#pragma once

#include <juce_core/juce_core.h>

// The bytes of sample data that numChannels mono files of bitsPerSample-bit PCM gain per sample
// frame and per second. Any thread.
inline juce::int64 audioBytesPerFrame (int bitsPerSample, int numChannels) noexcept
{
    return (juce::int64) (bitsPerSample / 8) * numChannels;
}

inline juce::int64 audioBytesPerSecond (double sampleRate, int bitsPerSample, int numChannels) noexcept
{
    return (juce::int64) (sampleRate * (double) audioBytesPerFrame (bitsPerSample, numChannels));
}
