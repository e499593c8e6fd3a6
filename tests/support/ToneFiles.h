#pragma once

#include <gtest/gtest.h>

#include "support/WavFile.h"
#include "tools/ToneSignal.h"

// Checks one file against the tone of its channel: header, length and every sample, and that
// the file is exactly as long as its RIFF header says (pad byte included).
inline void expectToneFile (const juce::File& file, int channel, int bits, int rate, juce::int64 frames, juce::int64 firstFrame = 0)
{
    const auto wav = WavFile::read (file);
    ASSERT_TRUE (wav.valid) << file.getFullPathName();
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.sampleRate, rate);
    EXPECT_EQ (wav.bitsPerSample, bits);
    ASSERT_EQ (wav.numFrames(), frames) << file.getFileName();
    ASSERT_EQ ((juce::int64) wav.samples.size(), frames);

    juce::FileInputStream in (file);
    in.setPosition (4);
    EXPECT_EQ ((juce::int64) (juce::uint32) in.readInt() + 8, file.getSize()) << file.getFileName();

    for (size_t n = 0; n < wav.samples.size(); ++n)
        if (wav.samples[n] != WavFile::expectedCode (tone::sample (n + (std::uint64_t) firstFrame, channel), bits))
            FAIL() << file.getFileName() << " sample " << n << " is " << wav.samples[n];
}
