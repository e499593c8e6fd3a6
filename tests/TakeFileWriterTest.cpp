/*
 * Checks two things on real files: mending a WAV header so that it agrees with the audio present,
 * and keeping a take's opening samples out of its file. The first test builds mismatched files
 * byte by byte, has them mended in place and reads them back. The second writes through a writer,
 * lets it go out of scope, then reads the samples.
 */
#include <gtest/gtest.h>

#include "main/TakeFileWriter.h"
#include "support/WavFile.h"

namespace
{
    // A 16-bit mono file as the writer leaves it: JUNK, fmt and data chunks.
    juce::File writeWav (const juce::File& file, int framesPresent, juce::uint32 claimedBytes, int trailingBytes)
    {
        juce::MemoryOutputStream out;
        auto chunk = [&out] (const char* id, juce::uint32 size) { out.write (id, 4); out.writeInt ((int) size); };
        // Sets how much audio is really written; claimedBytes goes into the size fields alone, so
        // the two can disagree.
        const juce::uint32 dataBytes = (juce::uint32) (framesPresent * 2 + trailingBytes);
        // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 60 for JUNK with its header, 24
        // for fmt, 8 for the data header, then the claimed audio. Audio starts at byte 104.
        chunk ("RIFF", 4 + 60 + 24 + 8 + claimedBytes);
        out.write ("WAVE", 4);
        chunk ("JUNK", 52);
        out.writeRepeatedByte (0, 52);
        chunk ("fmt ", 16);
        out.writeShort (1); out.writeShort (1); out.writeInt (48000); out.writeInt (96000); out.writeShort (2); out.writeShort (16);
        chunk ("data", claimedBytes);
        for (juce::uint32 i = 0; i < dataBytes; ++i)
            out.writeByte ((char) (i * 7));
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

TEST (TakeFileWriter, HeaderIsMadeToMatchTheWholeFramesOnDisk)
{
    struct Case
    {
        const char* name;
        int framesPresent;
        juce::uint32 claimed;
        int trailing;
        juce::int64 expectedFrames;
    };
    // The smaller of claimed and present counts, in whole 2-byte frames: 2001 bytes under a claim
    // of 4000 give 1000 frames, 2010 under a claim of 1000 give 500.
    const Case cases[] = {
        { "header counts audio that never reached the disk", 1000, 4000, 0, 1000 },
        { "a torn last frame is cut off", 1000, 4000, 1, 1000 },
        { "a consistent file is left alone", 1000, 2000, 0, 1000 },
        { "bytes past the data chunk are dropped", 1000, 1000, 10, 500 },
    };

    const auto file = juce::File::createTempFile ("wav");
    for (const auto& c : cases)
    {
        writeWav (file, c.framesPresent, c.claimed, c.trailing);
        EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file)) << c.name;
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid) << c.name;
        EXPECT_EQ (wav.numFrames(), c.expectedFrames) << c.name;
        EXPECT_EQ (file.getSize(), 104 + c.expectedFrames * 2) << c.name;

        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8)) << c.name;
    }

    // A failed stream's last header rewrite zeroes the start of the file (the padding chunk's
    // zeros land at the top); the file is made whole again.
    writeWav (file, 800, 4000, 0);
    {
        juce::FileOutputStream out (file);
        // The stream opens at the end of an existing file, so without this the zeros would be
        // appended.
        out.setPosition (0);
        // Wipes the RIFF and JUNK headers; fmt at byte 72 and data at byte 96 survive.
        out.writeRepeatedByte (0, 52);
    }
    EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file));
    const auto mended = WavFile::read (file);
    ASSERT_TRUE (mended.valid);
    EXPECT_EQ (mended.numFrames(), 800);
    EXPECT_EQ (mended.sampleRate, 48000);

    file.replaceWithText ("not a wav file at all");
    EXPECT_FALSE (TakeFileWriter::matchHeaderToData (file));
    EXPECT_EQ (file.loadFileAsString(), "not a wav file at all");
    file.deleteFile();
}

// The silence a take runs through its writers' fresh buffers never reaches the file, also when
// it ends inside a block: the file starts with the first sample after it.
TEST (TakeFileWriter, DiscardedSamplesNeverReachTheFile)
{
    const auto file = juce::File::createTempFile (".wav");

    // The 1000 discarded samples end inside the second block, exactly between the blocks, and
    // inside the first.
    for (int split : { 400, 1000, 1200 })
    {
        SCOPED_TRACE (split);
        {
            auto writer = TakeFileWriter::create (file, 48000.0, 16, [] {}, 0, 0);
            ASSERT_NE (writer, nullptr);
            writer->discardNext (1000);
            EXPECT_FALSE (writer->hasDiscardedAll());

            juce::AudioBuffer<float> ramp (1, 1500);
            // Sample i becomes 16-bit code i, so a value read back tells its original position.
            for (int i = 0; i < 1500; ++i)
                ramp.setSample (0, i, (float) i / 32768.0f);
            writer->writeFromAudioSampleBuffer (ramp, 0, split);
            writer->writeFromAudioSampleBuffer (ramp, split, 1500 - split);
            EXPECT_TRUE (writer->hasDiscardedAll());
        }

        const auto wav = WavFile::read (file);
        ASSERT_EQ (wav.numFrames(), 500);
        EXPECT_EQ (wav.samples[0], 1000);
        EXPECT_EQ (wav.samples[499], 1499);
    }
    file.deleteFile();
}
