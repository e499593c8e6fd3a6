#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "engine/BroadcastWave.h"
#include "engine/TakeFileWriter.h"
#include "support/TakeFileRig.h"
#include "support/TestDisks.h"

// A write that fails, wherever it comes in the header cadence (a chunk, part of one, a header
// rewrite, the chunk after it, a sync, the closing header): once the writer alone has closed
// the file, it holds every whole sample that reached it, its header counts exactly those, and
// every reader opens it. 16-bit files and 24-bit ones with odd-sized data (a chunk of an odd
// number of samples), whose pad byte must come and go with the size; Broadcast Wave files keep
// their bext chunk.
TEST (TakeFileWriter, AFailedWriteLeavesAWholeReadableFileAtEveryStepOfTheCadence)
{
    using Step = FailingStream::Step;
    const Failure failures[] = {
        { "the first chunk fails with nothing written", Step::chunk, 1, 10, false },
        { "a chunk between header rewrites fails with nothing written", Step::chunk, 5, 10, false },
        { "a chunk fails partway", Step::chunkPartway, 4, 10, false },
        { "the first header rewrite fails", Step::headerRewrite, 2, 10, false },
        { "a later header rewrite fails", Step::headerRewrite, 3, 10, false },
        { "the chunk after a header rewrite fails", Step::chunkAfterRewrite, 2, 10, false },
        { "a sync fails", Step::sync, 1, 10, false },
        { "the closing header fails", Step::none, 0, 7, true },
        { "nothing fails", Step::none, 0, 7, false },
    };

    // A header rewrite every 3 chunks and a sync every 5, as a take's files have them.
    constexpr int chunk = 4801;
    const engine::TakeFileWriter::Cadence cadence { 3 * chunk, 5 * chunk, 0 };
    const auto folder = juce::File::createTempFile ("failed-writes");
    ASSERT_TRUE (folder.createDirectory());

    // Plain files at both depths, and Broadcast Wave ones, whose bext chunk lies between the fmt
    // chunk and the audio.
    // 32-bit float files alike, whose samples (4 bytes) a chunk cut partway leaves in part.
    const struct { const char* name; int bits; juce::StringPairArray metadata; } formats[] = {
        { "16 bits", 16, {} },
        { "24 bits", 24, {} },
        { "24-bit Broadcast Wave", 24, engine::broadcastWaveMetadata ("In 1", 1'700'000'000'000'000, 48000.0) },
        { "32-bit float", 32, {} },
        { "32-bit float Broadcast Wave", 32, engine::broadcastWaveMetadata ("In 1", 1'700'000'000'000'000, 48000.0) },
    };

    for (const auto& format : formats)
    {
        const int bits = format.bits;
        for (const auto& failure : failures)
        {
            SCOPED_TRACE (juce::String (format.name) + ": " + failure.name);
            const auto file = folder.getChildFile (juce::String (format.name).replaceCharacter (' ', '-') + "-"
                                                   + juce::String (failure.name).replaceCharacter (' ', '-') + ".wav");
            const auto written = writeUntilFailure (file, bits, failure, chunk, cadence, 0, format.metadata);
            const bool fails = failure.step != Step::none || failure.dieBeforeClose;

            EXPECT_EQ (written.closedWhole, ! fails);
            EXPECT_EQ (written.reason.isNotEmpty(), fails);
            const auto frames = written.audioBytes / (bits / 8);
            EXPECT_EQ (written.samples, frames);
            EXPECT_EQ (written.audioStart > headerBytes, format.metadata.size() > 0);
            expectSizesMatch (file, frames, bits, false, written.audioStart);
            expectReadBack (file, frames, bits, chunk, 0);

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference],
                       format.metadata[juce::WavAudioFormat::bwavTimeReference]);
        }
    }

    folder.deleteRecursively();
}

namespace
{
    // Limits the size of the files this process writes (RLIMIT_FSIZE), as a full disk or quota
    // does: a write past the limit is taken in part, or refused with nothing written (EFBIG).
    struct FileSizeLimit
    {
        explicit FileSizeLimit (juce::int64 bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limit = previous;
            limit.rlim_cur = (rlim_t) bytes;
            applied = setrlimit (RLIMIT_FSIZE, &limit) == 0;
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
        bool applied = false;
    };
}

// The framework's own file stream on a real file that may grow no further: the chunk that
// crosses the limit is taken in part or not at all, and the header is rewritten after that in
// place. The writer alone closes the file, whole: the samples that reached it, counted.
TEST (TakeFileWriter, AFileSizeLimitLeavesAWholeReadableFile)
{
    constexpr int chunk = 4801;
    const engine::TakeFileWriter::Cadence cadence { 2 * chunk, 3 * chunk, 0 };
    std::vector<float> samples ((size_t) chunk);
    for (int i = 0; i < chunk; ++i)
        samples[(size_t) i] = signalAt (i, chunk);
    std::vector<int> scratch ((size_t) chunk);
    const auto folder = juce::File::createTempFile ("file-size-limit");
    ASSERT_TRUE (folder.createDirectory());

    for (int bits : { 16, 24 })
    {
        const int chunkBytes = chunk * bits / 8;
        const struct { const char* name; juce::int64 limit; } limits[] = {
            { "the limit falls between chunks: the next one fails with nothing written", headerBytes + 5 * chunkBytes },
            { "the limit falls within a chunk: it is written in part", headerBytes + 4 * chunkBytes + chunkBytes / 3 },
        };

        for (const auto& c : limits)
        {
            SCOPED_TRACE (juce::String (bits) + " bits: " + c.name);
            const auto file = folder.getChildFile (juce::String (bits) + "-" + juce::String (c.limit) + ".wav");
            bool writeFailed = false, closedWhole = true;
            juce::String reason;
            juce::int64 held = 0;
            {
                FileSizeLimit limit (c.limit);
                ASSERT_TRUE (limit.applied);
                auto writer = engine::TakeFileWriter::create (file, 48000.0, bits, cadence);
                ASSERT_NE (writer, nullptr);
                for (int i = 0; i < 10 && ! writeFailed; ++i)
                    writeFailed = ! writer->write (samples.data(), chunk, scratch.data());
                closedWhole = writer->close();
                reason = writer->getFailureReason();
                held = writer->getSamplesWritten();
            }

            EXPECT_TRUE (writeFailed);
            EXPECT_FALSE (closedWhole);
            EXPECT_TRUE (reason.isNotEmpty());
            auto frames = (c.limit - headerBytes) / (bits / 8);
            if (((frames * bits / 8) & 1) != 0 && headerBytes + frames * bits / 8 == c.limit)
                --frames;   // no room for the pad byte an odd-sized chunk needs: the last frame goes instead
            EXPECT_EQ (held, frames);
            expectSizesMatch (file, frames, bits, false);
            expectReadBack (file, frames, bits, chunk, 0);
        }
    }

    folder.deleteRecursively();
}

// A write the system takes only in part (a file size limit or a full disk reached within it) fails
// with the system's reason, as one it refuses whole does: "File too large", "No space left on
// device", not a guess from the room left on the volume. The file is whole all the same.
TEST (TakeFileWriter, AWriteTakenInPartFailsWithTheSystemsReason)
{
    constexpr int chunk = 4801, bits = 24, chunkBytes = chunk * bits / 8;
    std::vector<float> samples ((size_t) chunk);
    for (int i = 0; i < chunk; ++i)
        samples[(size_t) i] = signalAt (i, chunk);
    std::vector<int> scratch ((size_t) chunk);
    const auto folder = juce::File::createTempFile ("taken-in-part");
    ASSERT_TRUE (folder.createDirectory());
    SmallDisk disk ("64k");   // the fifth chunk passes its end

    const struct { const char* name; juce::File file; juce::int64 sizeLimit; juce::String reason; } cases[] = {
        { "a file size limit within a chunk", folder.getChildFile ("Limit01.wav"), headerBytes + 4 * chunkBytes + chunkBytes / 3,
          std::strerror (EFBIG) },
        { "a full disk within a chunk", disk.folder.getChildFile ("Full01.wav"), -1, std::strerror (ENOSPC) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.sizeLimit < 0 && ! disk.mounted)
            continue;   // no tmpfs here (said by requireTestDisk)

        bool writeFailed = false, closedWhole = true;
        juce::String reason;
        juce::int64 held = 0;
        {
            const auto limit = c.sizeLimit > 0 ? std::make_unique<FileSizeLimit> (c.sizeLimit) : nullptr;
            ASSERT_TRUE (limit == nullptr || limit->applied);
            auto writer = engine::TakeFileWriter::create (c.file, 48000.0, bits, {});
            ASSERT_NE (writer, nullptr);
            for (int i = 0; i < 10 && ! writeFailed; ++i)
                writeFailed = ! writer->write (samples.data(), chunk, scratch.data());
            closedWhole = writer->close();
            reason = writer->getFailureReason();
            held = writer->getSamplesWritten();
        }

        EXPECT_TRUE (writeFailed);
        EXPECT_FALSE (closedWhole);
        EXPECT_EQ (reason, c.reason);
        EXPECT_GT (held, 4 * chunk);   // the chunks before, and the part of the fifth the file took
        expectSizesMatch (c.file, held, bits, false);
        expectReadBack (c.file, held, bits, chunk, 0);
    }

    folder.deleteRecursively();
}

// Why a write failed when the stream kept no error: a full disk only where the volume has no
// block left; the stream's own error wins whenever there is one.
TEST (TakeFileWriter, AWriteFailureWithoutTheSystemsErrorIsAFullDiskOnlyWhenNoBlockIsLeft)
{
    const auto folder = juce::File::createTempFile ("reasons");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (engine::writeFailureReason (juce::Result::fail ("Input/output error"), folder.getChildFile ("A01.wav")), "Input/output error");
    EXPECT_EQ (engine::writeFailureReason (juce::Result::ok(), folder.getChildFile ("A01.wav")), "");

    SmallDisk disk ("64k");
    if (disk.mounted)
    {
        const auto file = disk.folder.getChildFile ("Fill01.wav");
        {
            juce::FileOutputStream fill (file);
            const std::vector<char> block (4096, 1);
            for (int i = 0; i < 32 && fill.write (block.data(), block.size()); ++i)
                fill.flush();
        }
        EXPECT_EQ (engine::writeFailureReason (juce::Result::ok(), file), std::strerror (ENOSPC));
        EXPECT_EQ (engine::writeFailureReason (juce::Result::fail ("Input/output error"), file), "Input/output error");
    }
    folder.deleteRecursively();
}
