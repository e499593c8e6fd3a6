#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/PcmConversion.h"
#include "engine/TakeFileWriter.h"
#include "engine/WavChunks.h"
#include "support/WavFile.h"

// The writer converts whole chunks itself; the bytes must be the framework's own float writer's,
// clipping included, at both depths.
namespace
{
    // Samples the conversion must treat exactly as the framework does: the clip at full scale and
    // past it, infinities, NaNs (whose bits the framework's rounding passes on), a tie of the
    // rounding (0.5 lands half way between two integers), the smallest and subnormal magnitudes,
    // then values of every magnitude with both signs.
    std::vector<float> awkwardSamples (int count)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        auto nanWithPayload = [] (juce::uint32 bits) { float f; std::memcpy (&f, &bits, 4); return f; };
        std::vector<float> samples { 1.0f, -1.0f, 1.5f, -3.0f, 0.99999994f, -0.99999994f, 0.5f, -0.5f, 0.25f, 0.0f, -0.0f,
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     nan, -nan, nanWithPayload (0x7fc00005), nanWithPayload (0xffc00003), nanWithPayload (0x7f800001),
                                     std::numeric_limits<float>::denorm_min(), 1.0e-38f, 2.3283064e-10f, 6.9849193e-10f };
        juce::Random random (3);
        while ((int) samples.size() < count)
        {
            const float magnitude = std::ldexp (random.nextFloat(), -random.nextInt (40));
            samples.push_back (random.nextBool() ? magnitude : -magnitude);
            if (samples.size() % 997 == 0)
                samples.push_back (nan);   // a NaN among ordinary samples
        }
        samples.resize ((size_t) count);
        return samples;
    }
}

// Every file is byte for byte the framework's WAV writer's from the same floats (but for the
// sampler chunk it adds unasked to a file with metadata): every depth (32 bits: IEEE float, the
// floats as they are), an odd number of samples (the pad byte), with and without Broadcast Wave
// metadata, written in one
// chunk or in pieces of odd sizes with header rewrites between them.
TEST (TakeFileWriter, FilesAreByteForByteTheFrameworksFloatWriters)
{
    const auto samples = awkwardSamples (20011);
    std::vector<int> scratch (samples.size());
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 48000 * 3600, "");
    const auto folder = juce::File::createTempFile ("framework-equal");
    ASSERT_TRUE (folder.createDirectory());

    struct Writing
    {
        const char* name;
        std::vector<int> pieces;   // sizes, cycled; empty: all in one write
        engine::TakeFileWriter::Cadence cadence;
    };
    const Writing writings[] = {
        { "one chunk", {}, {} },
        // Every alignment of the conversion's eight-sample steps, and its tails.
        { "pieces with header rewrites and syncs", { 1, 7, 4093, 8, 2, 9, 15, 16, 17 }, { 1001, 3001, 17 } },
    };

    for (int bits : { 16, 24, 32 })
        for (bool withMetadata : { false, true })
            for (const auto& writing : writings)
            {
                SCOPED_TRACE (juce::String (bits) + " bits, " + (withMetadata ? "metadata, " : "") + writing.name);
                const auto ours = folder.getChildFile ("ours.wav"), theirs = folder.getChildFile ("theirs.wav");
                {
                    auto writer = engine::TakeFileWriter::create (ours, 48000.0, bits, writing.cadence, withMetadata ? metadata : juce::StringPairArray());
                    ASSERT_NE (writer, nullptr);
                    size_t at = 0;
                    for (size_t k = 0; at < samples.size(); ++k)
                    {
                        const auto n = writing.pieces.empty() ? samples.size() - at
                                                              : juce::jmin ((size_t) writing.pieces[k % writing.pieces.size()], samples.size() - at);
                        ASSERT_TRUE (writer->write (samples.data() + at, (int) n, scratch.data()));
                        at += n;
                    }
                    EXPECT_TRUE (writer->close());
                }
                {
                    juce::WavAudioFormat wav;
                    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (theirs.createOutputStream().release(), 48000.0, 1, bits,
                                                                                          withMetadata ? metadata : juce::StringPairArray(), 0));
                    ASSERT_NE (writer, nullptr);
                    const float* channels[] = { samples.data() };
                    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples.size()));
                }

                juce::MemoryBlock a, b;
                ours.loadFileAsData (a);
                theirs.loadFileAsData (b);
                std::vector<char> expected (static_cast<const char*> (b.getData()), static_cast<const char*> (b.getData()) + b.getSize());
                dropChunk (expected, "smpl");
                ASSERT_EQ (a.getSize(), expected.size());
                EXPECT_EQ (std::memcmp (a.getData(), expected.data(), expected.size()), 0);
                ours.deleteFile();
                theirs.deleteFile();
            }

    folder.deleteRecursively();
}

// A 32-bit file holds the floats given, bit for bit: past full scale (+-1.5, -3, the
// infinities) unclipped, -0.0 with its sign, subnormals and tiny values unflushed, NaNs with their
// payloads, in every alignment of the writes. Its bytes after the header are the floats' own
// (little-endian), and the framework's reader and the bounded reader both read them back as they
// were given; the copy for a file on its own (copyFloatsToFile) gives the same bytes.
TEST (TakeFileWriter, AFloatFileHoldsEveryFloatBitForBit)
{
    const auto samples = awkwardSamples (4099);
    std::vector<int> scratch (samples.size());
    const auto folder = juce::File::createTempFile ("float-exact");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Float.wav");

    juce::int64 audioAt = 0;
    {
        auto writer = engine::TakeFileWriter::create (file, 96000.0, 32, { 1000, 3000, 7 });
        ASSERT_NE (writer, nullptr);
        for (size_t at = 0, k = 0; at < samples.size(); ++k)
        {
            const auto n = juce::jmin ((size_t) (1 + 13 * (k % 5)), samples.size() - at);
            ASSERT_TRUE (writer->write (samples.data() + at, (int) n, scratch.data()));
            at += n;
        }
        EXPECT_TRUE (writer->close());
        EXPECT_EQ (writer->getSamplesWritten(), (juce::int64) samples.size());
    }

    std::vector<juce::uint8> expected (samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &samples[i], 4);
        for (int b = 0; b < 4; ++b)
            expected[i * 4 + (size_t) b] = (juce::uint8) (bits >> (8 * b));
    }
    std::vector<juce::uint8> copied (samples.size() * 4);
    engine::copyFloatsToFile (samples.data(), copied.data(), (int) samples.size());
    EXPECT_TRUE (copied == expected);

    {
        juce::String problem;
        auto reader = engine::openWavFile (file, problem);
        ASSERT_NE (reader, nullptr) << problem;
        const auto& layout = reader->getLayout();
        EXPECT_TRUE (layout.floatingPoint);
        EXPECT_FALSE (layout.rf64);
        EXPECT_EQ (layout.bitsPerSample, 32);
        EXPECT_EQ (layout.sampleRate, 96000.0);
        EXPECT_EQ (layout.lengthSamples(), (juce::int64) samples.size());
        audioAt = layout.audioAt;

        std::vector<int> read (samples.size());
        int* channels[] = { read.data() };
        ASSERT_TRUE (reader->read (channels, 1, 0, (int) samples.size(), false));
        EXPECT_EQ (std::memcmp (read.data(), samples.data(), samples.size() * 4), 0);
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_EQ ((juce::int64) bytes.getSize(), audioAt + (juce::int64) expected.size());
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + audioAt, expected.data(), expected.size()), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (static_cast<const char*> (bytes.getData()) + 80), 3);   // the fmt chunk (at 72): IEEE float

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> theirs (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (theirs, nullptr);
    EXPECT_TRUE (theirs->usesFloatingPointData);
    EXPECT_EQ ((int) theirs->bitsPerSample, 32);
    std::vector<int> read (samples.size());
    int* channels[] = { read.data() };
    ASSERT_TRUE (theirs->read (channels, 1, 0, (int) samples.size(), false));
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (std::memcmp (&read[i], &samples[i], 4), 0) << "sample " << i << " (" << samples[i] << ")";

    folder.deleteRecursively();
}
