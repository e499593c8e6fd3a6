#include <gtest/gtest.h>

#include <cstring>

#include "engine/IxmlChunk.h"
#include "engine/TakesOnDisk.h"
#include "engine/TakeFileWriter.h"
#include "engine/WavChunks.h"
#include "support/TakeFileRig.h"
#include "support/WavFile.h"

// Past 4 GiB the framework rewrites the header as RF64: a write failing before that rewrite
// leaves a RIFF header over more audio than it can count, which becomes an RF64 header; one
// failing after it leaves an RF64 header whose ds64 sizes are set. The audio below 4 GiB is
// skipped over (a sparse file); only the last chunks are written for real, and read back.
namespace
{
    // Keeps what is written to the first bytes of a stream (in `kept`, which outlives it) and only
    // counts the rest: the header of a file of any length, with no file.
    class HeaderOnlyStream final : public juce::OutputStream
    {
    public:
        explicit HeaderOnlyStream (std::vector<char>& k) : kept (k) {}

        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override { position = p; return true; }
        void flush() override {}

        bool write (const void* data, size_t numBytes) override
        {
            for (size_t i = 0; i < numBytes && position + (juce::int64) i < (juce::int64) kept.size(); ++i)
                kept[(size_t) position + i] = static_cast<const char*> (data)[i];
            position += (juce::int64) numBytes;
            return true;
        }

    private:
        std::vector<char>& kept;
        juce::int64 position = 0;
    };
}

// Past 4 GiB the header is the framework's RF64 header, sizes included, with and without
// metadata (but for the sampler chunk the framework adds unasked): 24-bit audio of an odd number
// of bytes, and 32-bit float audio (whose extensible fmt chunk names the float sub-format), written
// with no header rewrite before the last.
TEST (TakeFileWriter, AHeaderPast4GiBIsTheFrameworksRF64Header)
{
  for (const int bits : { 24, 32 })
  {
    SCOPED_TRACE (juce::String (bits) + " bits");
    constexpr int chunk = 1 << 20;
    const int bytesPerSample = bits / 8;
    // 24 bits: an odd number of bytes (and the pad byte)
    const juce::int64 frames = ((juce::int64) 1 << 32) / bytesPerSample + 1000;
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 0, "");
    const auto folder = juce::File::createTempFile ("rf64-header");
    ASSERT_TRUE (folder.createDirectory());
    std::vector<float> silence ((size_t) chunk, 0.0f);
    std::vector<int> scratch ((size_t) chunk, 0);

    for (bool withMetadata : { false, true })
    {
        SCOPED_TRACE (withMetadata ? "with metadata" : "without");
        const auto meta = withMetadata ? metadata : juce::StringPairArray();
        const auto file = folder.getChildFile ("Large.wav");
        juce::int64 audioStart = 0;
        {
            // The audio skipped over but for its last chunk, which gives the sparse file its length.
            auto stream = std::make_unique<FailingStream> (file, FailingStream::Step::none, 0, frames * bytesPerSample - chunk);
            auto* failing = stream.get();
            engine::TakeFileWriter writer (std::move (stream), 48000.0, bits, {});
            ASSERT_TRUE (writer.begin (meta));
            audioStart = failing->audioStart = failing->getPosition();
            for (juce::int64 written = 0; written < frames; written += chunk)
                ASSERT_TRUE (writer.write (silence.data(), (int) juce::jmin ((juce::int64) chunk, frames - written), scratch.data()));
            EXPECT_TRUE (writer.close());
        }

        std::vector<char> theirs ((size_t) audioStart + 256, 0);   // with the sampler chunk the take's writer leaves out
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new HeaderOnlyStream (theirs), 48000.0, 1, bits, meta, 0));
            ASSERT_NE (writer, nullptr);
            const int* channels[] = { scratch.data(), nullptr };
            for (juce::int64 written = 0; written < frames; written += chunk)
                ASSERT_TRUE (writer->write (channels, (int) juce::jmin ((juce::int64) chunk, frames - written)));
        }   // the framework writes its last header as it goes
        dropChunk (theirs, "smpl");
        theirs.resize ((size_t) audioStart);

        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        std::vector<char> ours ((size_t) audioStart);
        ASSERT_EQ (in.read (ours.data(), (int) audioStart), (int) audioStart);
        const auto audioBytes = frames * bytesPerSample;
        EXPECT_EQ (in.getTotalLength(), audioStart + audioBytes + (audioBytes & 1));   // and the pad byte
        EXPECT_EQ (juce::String::fromUTF8 (ours.data(), 4), "RF64");
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i]) { ADD_FAILURE() << "byte " << i << ": " << (int) (juce::uint8) ours[i] << " != " << (int) (juce::uint8) theirs[i]; break; }
        EXPECT_TRUE (ours == theirs);

        // The bounded reader and the framework's read it as the same format and length.
        juce::String problem;
        const auto bounded = engine::openWavFile (file, problem);
        ASSERT_NE (bounded, nullptr) << problem;
        EXPECT_TRUE (bounded->getLayout().rf64);
        EXPECT_EQ (bounded->getLayout().floatingPoint, bits == 32);
        EXPECT_EQ (bounded->getLayout().bitsPerSample, bits);
        EXPECT_EQ (bounded->getLayout().lengthSamples(), frames);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> framework (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (framework, nullptr);
        EXPECT_EQ (framework->usesFloatingPointData, bits == 32);
        EXPECT_EQ (framework->lengthInSamples, frames);
        file.deleteFile();
    }

    folder.deleteRecursively();
  }
}

TEST (TakeFileWriter, AFailedWritePast4GiBLeavesAWholeRF64File)
{
    using Step = FailingStream::Step;
    // 24-bit chunks of 3 MiB: the audio passes 4 GiB in chunk 1366; the header is rewritten and
    // the file synced every 700 chunks (at chunk 1400 the first RF64 header).
    const Failure failures[] = {
        { "a chunk past 4 GiB fails before the header's switch to RF64", Step::chunk, 1380, 1410, false },
        { "the header rewrite that switches to RF64 fails", Step::headerRewrite, 3, 1410, false },
        { "a chunk fails partway after the switch", Step::chunkPartway, 1405, 1410, false },
        { "the sync after the switch fails", Step::sync, 2, 1410, false },
        { "the closing header fails", Step::none, 0, 1405, true },
    };

    constexpr int chunk = 1 << 20;
    const engine::TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
    const juce::int64 skipBelow = (juce::int64) 1360 * 3 * chunk;
    const auto folder = juce::File::createTempFile ("failed-rf64-writes");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.name);
        const auto file = folder.getChildFile ("Large.wav");
        const auto written = writeUntilFailure (file, 24, failure, chunk, cadence, skipBelow);

        EXPECT_FALSE (written.closedWhole);
        EXPECT_TRUE (written.reason.isNotEmpty());
        const auto frames = written.audioBytes / 3;
        ASSERT_GT (frames * 3, (juce::int64) 1 << 32);
        EXPECT_EQ (written.samples, frames);
        expectSizesMatch (file, frames, 24, true);
        expectReadBack (file, frames, 24, chunk, frames - 2 * chunk - 1);   // written for real
        file.deleteFile();
    }

    folder.deleteRecursively();
}


// A 32-bit float file past 4 GiB after a failure: a RIFF header over more audio than it can count
// (a chunk failing before the switch) is made the RF64 one with the float sub-format, as is the
// one the header rewrite writes; the sizes count the whole samples that reached the file, and
// the framework's reader and the bounded reader read them back as floats.
TEST (TakeFileWriter, AFloatFileCutPast4GiBIsAWholeFloatRF64File)
{
    using Step = FailingStream::Step;
    // 32-bit chunks of 4 MiB: the audio passes 4 GiB in chunk 1025; the header is rewritten and
    // the file synced every 550 chunks (at chunk 1100 the first RF64 header).
    const Failure failures[] = {
        { "written whole", Step::none, 0, 1110, false },
        { "a chunk past 4 GiB fails before the header's switch to RF64", Step::chunk, 1090, 1110, false },
        { "a chunk fails partway after the switch", Step::chunkPartway, 1105, 1110, false },
    };

    constexpr int chunk = 1 << 20;
    const engine::TakeFileWriter::Cadence cadence { 550 * chunk, 550 * chunk, 0 };
    const juce::int64 skipBelow = (juce::int64) 1080 * 4 * chunk;
    const auto folder = juce::File::createTempFile ("float-rf64");
    ASSERT_TRUE (folder.createDirectory());
    static const juce::uint8 floatSubFormat[] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.name);
        const auto file = folder.getChildFile ("Large.wav");
        const auto written = writeUntilFailure (file, 32, failure, chunk, cadence, skipBelow);

        EXPECT_EQ (written.closedWhole, failure.step == Step::none) << written.reason;
        const auto frames = written.audioBytes / 4;
        ASSERT_GT (frames * 4, (juce::int64) 1 << 32);
        EXPECT_EQ (written.samples, frames);
        expectSizesMatch (file, frames, 32, true);

        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        juce::uint8 fmt[48];
        in.setPosition (48);
        ASSERT_EQ (in.read (fmt, 48), 48);
        EXPECT_EQ (std::memcmp (fmt, "fmt ", 4), 0);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (fmt + 4), 40u);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt + 8), 0xfffe);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt + 22), 32);
        EXPECT_EQ (std::memcmp (fmt + 32, floatSubFormat, 16), 0);

        juce::String problem;
        const auto bounded = engine::openWavFile (file, problem);
        ASSERT_NE (bounded, nullptr) << problem;
        EXPECT_TRUE (bounded->getLayout().rf64);
        EXPECT_TRUE (bounded->getLayout().floatingPoint);
        EXPECT_EQ (bounded->getLayout().lengthSamples(), frames);
        expectReadBack (file, frames, 32, chunk, frames - 2 * chunk - 1);   // written for real
        file.deleteFile();
    }

    folder.deleteRecursively();
}

// A named channel's iXML chunk stays between the framework's chunks and the audio when the
// header turns RF64 past 4 GiB: written whole (the header rewrite makes the switch) and after a
// write failing before the switch (the file's RIFF header is then made RF64 on closing). The
// sizes count it, and the name and number read back.
TEST (TakeFileWriter, AChunkOfOursStaysBeforeTheAudioPast4GiB)
{
    using Step = FailingStream::Step;
    const Failure failures[] = {
        { "written whole", Step::none, 0, 1410, false },
        { "a chunk past 4 GiB fails before the header's switch to RF64", Step::chunk, 1380, 1410, false },
    };

    constexpr int chunk = 1 << 20;
    const engine::TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
    const juce::int64 skipBelow = (juce::int64) 1360 * 3 * chunk;
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 4800, "");
    const auto ixml = engine::ixmlChunk ({ "Band", "Vox & <1>", 4 });
    const auto folder = juce::File::createTempFile ("ixml-rf64");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.name);
        const auto file = folder.getChildFile ("Large.wav");
        const auto written = writeUntilFailure (file, 24, failure, chunk, cadence, skipBelow, metadata, ixml);

        EXPECT_EQ (written.closedWhole, failure.step == Step::none);
        const auto frames = written.audioBytes / 3;
        ASSERT_GT (frames * 3, (juce::int64) 1 << 32);
        EXPECT_EQ (written.samples, frames);
        expectSizesMatch (file, frames, 24, true, written.audioStart);
        EXPECT_EQ (wavChunkIds (file, true).joinIntoString (" "), "ds64 fmt  bext iXML data");

        const auto read = engine::readTakeFile (file);
        EXPECT_TRUE (read.readable);
        EXPECT_EQ (read.lengthSamples, frames);
        EXPECT_TRUE (read.hasStart);
        EXPECT_EQ (read.trackName, "Vox & <1>");
        EXPECT_EQ (read.trackNumber, 4);
        expectReadBack (file, frames, 24, chunk, frames - 2 * chunk - 1);   // written for real
        file.deleteFile();
    }

    folder.deleteRecursively();
}

// Audio of 2^32 - 1 bytes (and its pad byte) with the header's chunks before it: the RIFF size
// passes 32 bits before the audio does, and the file turns RF64 then, closed whole, its sizes
// those of the file, not a RIFF size wrapped round.
TEST (TakeFileWriter, TheHeaderTurnsRF64WhenItsRiffSizeWouldPass4GiBBeforeTheAudioDoes)
{
    // (2^32 - 1) / 3 frames of 24 bits = 5 * 257 chunks of 17 * 65537 frames.
    constexpr int chunk = 17 * 65537;
    const Failure whole { "written whole", FailingStream::Step::none, 0, 5 * 257, false };
    const engine::TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 4800, "");
    const auto folder = juce::File::createTempFile ("riff-edge");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Edge.wav");

    const auto written = writeUntilFailure (file, 24, whole, chunk, cadence, (juce::int64) 1200 * 3 * chunk, metadata,
                                            engine::ixmlChunk ({ "Band", "Kick", 1 }));
    EXPECT_TRUE (written.closedWhole) << written.reason;
    EXPECT_EQ (written.audioBytes, (juce::int64) 0xffffffffu);
    const auto frames = written.audioBytes / 3;
    EXPECT_EQ (written.samples, frames);
    expectSizesMatch (file, frames, 24, true, written.audioStart);
    EXPECT_EQ (engine::readTakeFile (file).lengthSamples, frames);
    folder.deleteRecursively();
}
