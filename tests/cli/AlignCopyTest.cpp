#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <unistd.h>

#include "cli/Align.h"
#include "engine/IxmlChunk.h"
#include "engine/TakesOnDisk.h"
#include "engine/WavChunks.h"
#include "support/AlignFixture.h"

using namespace alignTest;

// A file cut after its take was listed (a copy onto the folder overwritten, a disk that lost its
// end) and before its copy is made: the copy holds no audio the file no longer has. The file is
// read once; were it opened again for the copy, the copy would be the stretch the listing counted,
// its missing part silence, and its check against the source (read the same way) would pass.
TEST_F (AlignFixture, AFileCutAfterItsTakeWasListedGivesNoSilenceForWhatItLost)
{
    const auto clock = Machine::epochMicros;
    writeTakeWithoutZone (root.getChildFile ("cut"), clock, 0, 48000);
    writeTakeWithoutZone (root.getChildFile ("other"), clock + 250000, 12000, 48000);
    const auto takes = takesIn ({ "cut", "other" });
    ASSERT_EQ (takes.size(), 2u);
    ASSERT_EQ (takes[0].lengthSamples, 48000);

    // The shared stretch is the cut take's samples 12000 to 48000; it now holds 24000.
    const auto source = root.getChildFile ("cut/Track01.wav");
    const auto held = source.getSize() - 24000 * 3;
    ASSERT_EQ (truncate (source.getFullPathName().toRawUTF8(), held), 0);
    ASSERT_EQ (engine::readTakeFile (source).lengthSamples, 24000);

    juce::String error;
    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error, true);
    const auto copy = root.getChildFile ("aligned/cut/Track01.wav");
    if (written.has_value())
    {
        const auto read = engine::readTakeFile (copy);
        EXPECT_LE (read.lengthSamples, 24000 - 12000) << "the copy holds " << read.lengthSamples
                                                       << " samples, silence for what the source lost";
    }
    else
    {
        EXPECT_FALSE (copy.exists());
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// Another recorder's takes in 32-bit integer PCM (a format the reader reads): the framework's WAV
// writer makes floating point of every 32-bit file, so a copy would hold other samples; align
// refuses them with the reason, before it makes any folder.
TEST_F (AlignFixture, TakesOf32BitIntegerSamplesAreRefusedRatherThanCopiedAsOtherSamples)
{
    constexpr int frames = 48000;
    const auto write = [this] (const char* name, juce::uint32 timeReference)
    {
        const auto folder = root.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        juce::MemoryOutputStream out;
        char bext[602] {};
        std::memcpy (bext + 320, "2027-01-04", 10);
        std::memcpy (bext + 330, "10:00:00", 8);
        std::memcpy (bext + 338, &timeReference, 4);
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8 + 602 + 8 + frames * 4);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("bext", 4);
        out.writeInt (602);
        out.write (bext, 602);
        out.write ("data", 4);
        out.writeInt (frames * 4);
        for (int i = 0; i < frames; ++i)
            out.writeInt (((i * 7919) % 65536 - 32768) * 65536 + i % 65536);   // every bit of the 32 in use
        EXPECT_TRUE (folder.getChildFile (juce::String (name) + "01.wav").replaceWithData (out.getData(), out.getDataSize()));
    };
    write ("A", (juce::uint32) (10 * 3600 * 48000));
    write ("B", (juce::uint32) (10 * 3600 * 48000 + 12000));

    const auto takes = takesIn ({ "A", "B" });
    ASSERT_EQ (takes.size(), 2u);
    juce::String error;
    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error, true);
    EXPECT_FALSE (written.has_value());
    EXPECT_TRUE (error.contains ("32-bit integer samples")) << error;
    EXPECT_FALSE (root.getChildFile ("aligned").exists());
}

// Float takes (32-bit IEEE float, as the recorder writes them at --bits 32) trim to copies holding
// the same floats bit for bit: past full scale, -0.0, subnormals, infinities and NaNs with their
// payloads; each copy is float again, with the start of its stretch and the track's iXML chunk.
TEST_F (AlignFixture, FloatTakesTrimToTheSameFloatsBitForBit)
{
    const auto floatAt = [] (juce::int64 frame)
    {
        static const juce::uint32 specials[] = { 0x80000000u, 0x00000001u, 0x007fffffu, 0x3fc00000u, 0xbfc00000u,
                                                 0x7f800000u, 0xff800000u, 0x7fc00123u, 0xffc00456u, 0x0da24260u };
        if (frame % 7 != 0)
            return (float) (frame % 2000 - 1000) / 400.0f;   // -2.5 .. +2.5
        float value;
        std::memcpy (&value, &specials[(size_t) (frame / 7) % std::size (specials)], 4);
        return value;
    };
    const auto write = [&] (const char* name, juce::int64 firstFrame, int frames)
    {
        const auto folder = root.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        const auto startMicros = Machine::epochMicros + firstFrame * 1000000 / (juce::int64) rate;
        auto writer = engine::TakeFileWriter::create (folder.getChildFile ("Track01.wav"), rate, 32, {},
                                                      engine::broadcastWaveMetadata ("a float recorder", startMicros, rate),
                                                      engine::ixmlChunk ({ name, "Vox", 1, 0 }));
        ASSERT_NE (writer, nullptr);
        std::vector<float> samples ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            samples[(size_t) i] = floatAt (firstFrame + i);
        std::vector<int> scratch ((size_t) frames);
        ASSERT_TRUE (writer->write (samples.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
    };
    write ("A", 0, 48000);
    write ("B", 12000, 48000);

    const auto takes = takesIn ({ "A", "B" });
    ASSERT_EQ (takes.size(), 2u);
    juce::String error;
    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error);
    ASSERT_TRUE (written.has_value()) << error;
    ASSERT_EQ (written->size(), 2);

    for (const auto& copy : *written)
    {
        SCOPED_TRACE (copy.getFileName());
        const auto file = copy.getChildFile ("Track01.wav");
        juce::String problem;
        const auto reader = engine::openWavFile (file, problem);
        ASSERT_NE (reader, nullptr) << problem;
        EXPECT_TRUE (reader->getLayout().floatingPoint);
        EXPECT_EQ (reader->getLayout().bitsPerSample, 32);
        ASSERT_EQ (reader->lengthInSamples, 36000);
        std::vector<int> bits (36000);
        int* channels[] = { bits.data() };
        ASSERT_TRUE (reader->read (channels, 1, 0, 36000, false));
        for (int i = 0; i < 36000; ++i)
        {
            const float expected = floatAt (12000 + i);
            ASSERT_EQ (std::memcmp (&bits[(size_t) i], &expected, 4), 0) << "sample " << i;
        }

        const auto read = engine::readTakeFile (file);
        EXPECT_EQ (read.trackName, "Vox");
        EXPECT_EQ (read.utcOffsetSeconds, std::optional<int> (0));
        EXPECT_EQ (read.timeReference, 10 * 3600 * 48000 + 12000);
    }
}
