/*
 * Builds small WAV and RF64 files whose headers may disagree with the audio in them, runs
 * matchHeaderToData on them and checks the sizes and frame counts it leaves. The two hand-written
 * layouts set the claimed size apart from the bytes present; the last test starts from a file
 * TakeFileWriter made. In all of them the audio starts at byte 104, so a mended file is 104 bytes
 * plus its whole frames, plus a pad byte if those are odd in size.
 */
#include <gtest/gtest.h>

#include "engine/TakeFileRepair.h"
#include "engine/TakeFileWriter.h"
#include "support/WavFile.h"

namespace
{
    // A 16-bit mono file as the writer leaves it: JUNK, fmt and data chunks.
    juce::File writeWav (const juce::File& file, int framesPresent, juce::uint32 claimedBytes, int trailingBytes)
    {
        juce::MemoryOutputStream out;
        auto chunk = [&out] (const char* id, juce::uint32 size) { out.write (id, 4); out.writeInt ((int) size); };
        // The bytes really written, whatever the header claims: 1000 frames and 1 trailing byte
        // give 2001.
        const juce::uint32 dataBytes = (juce::uint32) (framesPresent * 2 + trailingBytes);
        // The RIFF size leaves out its own 8-byte chunk header: WAVE (4), JUNK (60), fmt (24), the
        // data header (8) and the audio. A claim of 2000 gives 2096, for a file of 2104 bytes.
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
    // The smaller of claim and content decides, rounded down to whole frames. A claim of 4000 over
    // 2001 bytes leaves 1000 frames; a claim of 1000 over 2010 bytes leaves 500, although more
    // audio follows.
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
        EXPECT_TRUE (engine::matchHeaderToData (file)) << c.name;
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid) << c.name;
        EXPECT_EQ (wav.numFrames(), c.expectedFrames) << c.name;
        EXPECT_EQ (file.getSize(), 104 + c.expectedFrames * 2) << c.name;

        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8)) << c.name;
    }

    // With the data chunk's size already right, only the RIFF size is wrong: it is set.
    writeWav (file, 800, 1600, 0);
    {
        // Opening an existing file this way keeps its content, so only the four bytes at position
        // 4 change. The block closes the stream before the header is checked.
        juce::FileOutputStream out (file);
        out.setPosition (4);
        out.writeInt (0);
    }
    bool changed = false;
    EXPECT_TRUE (engine::matchHeaderToData (file, &changed));
    EXPECT_TRUE (changed);
    {
        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8));
    }

    // A file that is refused must also keep its content unchanged.
    file.replaceWithText ("not a wav file at all");
    EXPECT_FALSE (engine::matchHeaderToData (file));
    EXPECT_EQ (file.loadFileAsString(), "not a wav file at all");
    file.deleteFile();
}

namespace
{
    // A 24-bit mono file as the writer leaves it once past 4 GiB (RF64), small: the sizes are in
    // the ds64 chunk, 0xffffffff in the RF64 and data chunks' own size fields.
    juce::File writeRf64 (const juce::File& file, int framesPresent, juce::int64 claimedBytes, int trailingBytes)
    {
        juce::MemoryOutputStream out;
        auto chunk = [&out] (const char* id, juce::uint32 size) { out.write (id, 4); out.writeInt ((int) size); };
        chunk ("RF64", 0xffffffffu);
        out.write ("WAVE", 4);
        chunk ("ds64", 28);
        // The first ds64 size counts the pad byte, the second does not: a claim of 3003 is stored
        // as 3100 and 3003.
        out.writeInt64 (4 + 36 + 48 + 8 + claimedBytes + (claimedBytes & 1));
        out.writeInt64 (claimedBytes);
        out.writeRepeatedByte (0, 12);
        chunk ("fmt ", 40);
        // The extensible form of the fmt chunk: these fields take 24 bytes and the array below 16,
        // which makes the 40 announced. The byte rate is 48000 frames of 3 bytes.
        out.writeShort ((short) 0xfffe); out.writeShort (1); out.writeInt (48000); out.writeInt (144000);
        out.writeShort (3); out.writeShort (24); out.writeShort (22); out.writeShort (24); out.writeInt (0);
        const juce::uint8 pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, sizeof (pcm));
        chunk ("data", 0xffffffffu);
        for (int i = 0; i < framesPresent * 3 + trailingBytes; ++i)
            out.writeByte ((char) (i * 7));
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    // Opens the file anew on each call, so it reads what is on disk after the repair.
    juce::int64 int64At (const juce::File& file, juce::int64 position)
    {
        juce::FileInputStream in (file);
        in.setPosition (position);
        return in.readInt64();
    }
}

// A take past 4 GiB switches its files to RF64: the check after closing reads their sizes from
// the ds64 chunk, so a whole file is whole, and a damaged one is mended there.
TEST (TakeFileWriter, RF64FilesAreCheckedAgainstTheirDs64Sizes)
{
    struct Case
    {
        const char* name;
        int framesPresent;
        juce::int64 claimed;
        int trailing;
        bool whole;
        juce::int64 expectedFrames;
    };
    // The single trailing byte after 1001 frames is the pad for 3003 bytes, so that file counts as
    // whole. In the torn case 3002 bytes are present: 1000 frames are kept, and their 3000 bytes
    // need no pad.
    const Case cases[] = {
        { "a whole file is left alone", 1000, 3000, 0, true, 1000 },
        { "a whole file with an odd number of frames keeps its pad byte", 1001, 3003, 1, true, 1001 },
        { "sizes counting audio that never reached the disk", 1000, 6000, 0, false, 1000 },
        { "a torn last frame is cut off", 1000, 3003, 2, false, 1000 },
        { "bytes past the data are dropped", 1000, 1500, 10, false, 500 },
    };

    const auto folder = juce::File::createTempFile ("rf64");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Large01.wav");
    juce::WavAudioFormat wav;

    for (const auto& c : cases)
    {
        writeRf64 (file, c.framesPresent, c.claimed, c.trailing);
        bool changed = false;
        EXPECT_TRUE (engine::matchHeaderToData (file, &changed)) << c.name;
        EXPECT_EQ (changed, ! c.whole) << c.name;

        const auto dataBytes = c.expectedFrames * 3;
        EXPECT_EQ (file.getSize(), 104 + dataBytes + (dataBytes & 1)) << c.name;
        // The ds64 chunk starts at byte 12 and its content at 20, so its two sizes lie at 20 and
        // 28.
        EXPECT_EQ (int64At (file, 20), file.getSize() - 8) << c.name;   // ds64: the RF64 chunk's size
        EXPECT_EQ (int64At (file, 28), dataBytes) << c.name;            // ds64: the data chunk's size

        // A second opinion from the framework's own reader, which owns the stream; passing true
        // has the stream deleted if no reader can be made. It is gone before the next case
        // rewrites the file.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->lengthInSamples, c.expectedFrames) << c.name;
    }

    folder.deleteRecursively();
}

// A 24-bit file with an odd number of frames has an odd-sized data chunk followed by a pad byte;
// the check after closing keeps the pad (strict RIFF readers need it), and mends such a file's
// header without losing it.
TEST (TakeFileWriter, OddSizedDataKeepsItsPadByte)
{
    const auto file = juce::File::createTempFile (".wav");
    std::vector<float> samples (1001);
    // A ramp in steps of 1/2048, exact in float: neighbouring samples differ, so audio shifted by
    // a frame would show in the comparison below.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) i / 2048.0f - 0.25f;
    std::vector<int> scratch (samples.size());

    for (bool damageHeader : { false, true })
    {
        SCOPED_TRACE (damageHeader ? "header counting more than the file holds" : "as closed");
        {
            // The writer is destroyed at the end of this block, which closes the file before its
            // header is damaged or checked.
            auto writer = engine::TakeFileWriter::create (file, 48000.0, 24, {});
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->write (samples.data(), (int) samples.size(), scratch.data()));
        }

        if (damageHeader)
        {
            juce::FileOutputStream out (file);
            // Byte 100 holds the data chunk's size. The new value claims 300 bytes, or 100 frames,
            // more than the file has.
            out.setPosition (100);
            out.writeInt (3003 + 300);
        }

        // Starts as true so that the undamaged pass fails if the call leaves the flag untouched.
        bool changed = true;
        EXPECT_TRUE (engine::matchHeaderToData (file, &changed));
        EXPECT_EQ (changed, damageHeader);

        // 3108 bytes: the RIFF size at byte 4 is then 3100, pad included, while the data size at
        // byte 100 stays at 3003 without it.
        EXPECT_EQ (file.getSize(), 104 + 3003 + 1);
        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8));
        in.setPosition (100);
        EXPECT_EQ (in.readInt(), 3003);

        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid);
        ASSERT_EQ (wav.numFrames(), 1001);
        // Comparing every sample shows that mending the header left the audio as it was written.
        for (size_t n = 0; n < samples.size(); ++n)
            ASSERT_EQ (wav.samples[n], WavFile::expectedCode (samples[n], 24)) << n;
    }
    file.deleteFile();
}
