#pragma once

#include <juce_core/juce_core.h>

// The bytes one sample of a take's files takes: 2 or 3 for 16 or 24-bit PCM, 4 for 32-bit float.
// The one place they are counted: the files' writer, the disk panel's time left and the take's
// figures all come from it. Any thread.
inline constexpr int audioBytesPerSample (int bitsPerSample) noexcept
{
    return bitsPerSample / 8;
}

// The bytes of sample data that numChannels mono files of bitsPerSample bits gain per sample
// frame and per second. Any thread.
inline juce::int64 audioBytesPerFrame (int bitsPerSample, int numChannels) noexcept
{
    return (juce::int64) audioBytesPerSample (bitsPerSample) * numChannels;
}

inline juce::int64 audioBytesPerSecond (double sampleRate, int bitsPerSample, int numChannels) noexcept
{
    return (juce::int64) (sampleRate * (double) audioBytesPerFrame (bitsPerSample, numChannels));
}
