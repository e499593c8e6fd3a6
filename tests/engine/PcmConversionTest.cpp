#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/TakeFileWriter.h"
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
// sampler chunk it adds unasked to a file with metadata): both depths, an odd number of samples
// (the pad byte), with and without Broadcast Wave metadata, written in one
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

    for (int bits : { 16, 24 })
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
