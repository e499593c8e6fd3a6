#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "support/TestAudioDevice.h"
#include "support/WavFile.h"

// A signal whose every sample names its input and its device frame, for the pre-roll's tests:
// what a file holds shows where each of its samples came from.

// Every sample says which input and which device frame it is: the frame in the low 19 bits,
// the input above them. Below half of full scale each code comes back exact at 24 bits (the
// writer scales by 2^23 - 1).
constexpr int frameBits = 19;
constexpr int frameMask = (1 << frameBits) - 1;

inline float counterSample (int channel, juce::int64 frame)
{
    return (float) ((int) (frame & frameMask) | (channel << frameBits)) / 8388608.0f;
}

inline void pumpCounter (TestAudioDevice& device, juce::int64 numFrames, int blockSize)
{
    for (juce::int64 done = 0; done < numFrames; done += blockSize)
        device.pump ((int) juce::jmin ((juce::int64) blockSize, numFrames - done), counterSample);
}

// The device frame of the file's first sample; every sample is then its input's and one frame
// after the one before (nothing missing or doubled anywhere, the seam of pre-roll and take
// included), numFrames of them.
inline juce::int64 expectCounterFile (const juce::File& file, int channel, juce::int64 numFrames)
{
    const auto wav = WavFile::read (file);
    EXPECT_TRUE (wav.valid) << file.getFileName();
    EXPECT_EQ ((juce::int64) wav.samples.size(), numFrames) << file.getFileName();
    if (wav.samples.empty())
        return -1;

    const int first = wav.samples[0] & frameMask;
    for (size_t i = 0; i < wav.samples.size(); ++i)
    {
        const int code = wav.samples[i];
        if ((code >> frameBits) != channel || (code & frameMask) != ((first + (int) i) & frameMask))
        {
            ADD_FAILURE() << file.getFileName() << ": sample " << i << " is input " << (code >> frameBits)
                          << ", frame " << (code & frameMask) << "; expected input " << channel
                          << ", frame " << ((first + (int) i) & frameMask);
            break;
        }
    }
    return first;
}
