#include <gtest/gtest.h>

#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/TakesOnDisk.h"
#include "engine/TakeFileWriter.h"
#include "support/WavFile.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
    // A 16-bit mono file as the writer leaves it: JUNK, fmt and data chunks.
    juce::File writeWav (const juce::File& file, int framesPresent, juce::uint32 claimedBytes, int trailingBytes)
    {
        juce::MemoryOutputStream out;
        auto chunk = [&out] (const char* id, juce::uint32 size) { out.write (id, 4); out.writeInt ((int) size); };
        const juce::uint32 dataBytes = (juce::uint32) (framesPresent * 2 + trailingBytes);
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
        out.setPosition (0);
        out.writeRepeatedByte (0, 52);
    }
    EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file));
    const auto mended = WavFile::read (file);
    ASSERT_TRUE (mended.valid);
    EXPECT_EQ (mended.numFrames(), 800);
    EXPECT_EQ (mended.sampleRate, 48000);
    {
        // The RIFF size too, which strict readers (Python's wave) check: not left at 0.
        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8));
    }

    // With the data chunk's size already right, only the RIFF size is wrong: it is set.
    writeWav (file, 800, 1600, 0);
    {
        juce::FileOutputStream out (file);
        out.setPosition (4);
        out.writeInt (0);
    }
    bool changed = false;
    EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file, &changed));
    EXPECT_TRUE (changed);
    {
        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8));
    }

    file.replaceWithText ("not a wav file at all");
    EXPECT_FALSE (TakeFileWriter::matchHeaderToData (file));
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
        out.writeInt64 (4 + 36 + 48 + 8 + claimedBytes + (claimedBytes & 1));
        out.writeInt64 (claimedBytes);
        out.writeRepeatedByte (0, 12);
        chunk ("fmt ", 40);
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
        EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file, &changed)) << c.name;
        EXPECT_EQ (changed, ! c.whole) << c.name;

        const auto dataBytes = c.expectedFrames * 3;
        EXPECT_EQ (file.getSize(), 104 + dataBytes + (dataBytes & 1)) << c.name;
        EXPECT_EQ (int64At (file, 20), file.getSize() - 8) << c.name;   // ds64: the RF64 chunk's size
        EXPECT_EQ (int64At (file, 28), dataBytes) << c.name;            // ds64: the data chunk's size

        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->lengthInSamples, c.expectedFrames) << c.name;
    }

    // A failed stream's last header rewrite, let through by an earlier version of the writer,
    // zeroes the first 12 bytes of an RF64 file (the tail of the ds64 chunk's writing lands at
    // the top): the file is made whole again.
    writeRf64 (file, 1000, 6000, 0);
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.writeRepeatedByte (0, 12);
    }
    EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file));
    std::unique_ptr<juce::AudioFormatReader> mended (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (mended, nullptr);
    EXPECT_EQ (mended->lengthInSamples, 1000);
    EXPECT_EQ (int64At (file, 20), file.getSize() - 8);

    folder.deleteRecursively();
}

// A 24-bit file with an odd number of frames has an odd-sized data chunk followed by a pad byte;
// the check after closing keeps the pad (strict RIFF readers need it), and mends such a file's
// header without losing it.
TEST (TakeFileWriter, OddSizedDataKeepsItsPadByte)
{
    const auto file = juce::File::createTempFile (".wav");
    std::vector<float> samples (1001);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) i / 2048.0f - 0.25f;
    std::vector<int> scratch (samples.size());

    for (bool damageHeader : { false, true })
    {
        SCOPED_TRACE (damageHeader ? "header counting more than the file holds" : "as closed");
        {
            auto writer = TakeFileWriter::create (file, 48000.0, 24, {});
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->write (samples.data(), (int) samples.size(), scratch.data()));
        }

        if (damageHeader)
        {
            juce::FileOutputStream out (file);
            out.setPosition (100);
            out.writeInt (3003 + 300);
        }

        bool changed = true;
        EXPECT_TRUE (TakeFileWriter::matchHeaderToData (file, &changed));
        EXPECT_EQ (changed, damageHeader);

        EXPECT_EQ (file.getSize(), 104 + 3003 + 1);
        juce::FileInputStream in (file);
        in.setPosition (4);
        EXPECT_EQ (in.readInt(), (int) (file.getSize() - 8));
        in.setPosition (100);
        EXPECT_EQ (in.readInt(), 3003);

        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid);
        ASSERT_EQ (wav.numFrames(), 1001);
        for (size_t n = 0; n < samples.size(); ++n)
            ASSERT_EQ (wav.samples[n], WavFile::expectedCode (samples[n], 24)) << n;
    }
    file.deleteFile();
}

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

// Every file is byte for byte the framework's WAV writer's from the same floats: both depths, an
// odd number of samples (the pad byte), with and without Broadcast Wave metadata, written in one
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
        TakeFileWriter::Cadence cadence;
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
                    auto writer = TakeFileWriter::create (ours, 48000.0, bits, writing.cadence, withMetadata ? metadata : juce::StringPairArray());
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
                ASSERT_EQ (a.getSize(), b.getSize());
                EXPECT_TRUE (a == b);
                ours.deleteFile();
                theirs.deleteFile();
            }

    folder.deleteRecursively();
}

namespace
{
    constexpr juce::int64 headerBytes = 104;   // where the audio starts in a file without metadata

    // A stream over a real file that fails on demand, as a failing disk does: from the chosen step
    // on, every write and sync fails (a write taken in part returns false, as the system's does).
    // The framework's file stream does the rest, buffering included. With `skipBelow` the audio
    // below that byte is not written but skipped over (a sparse file), so that a test passes 4 GiB
    // without writing them.
    class FailingStream final : public TakeFileStream
    {
    public:
        enum class Step
        {
            none,
            chunk,               // the chunk fails with nothing written
            chunkPartway,        // an odd number of its bytes is written, then it fails
            headerRewrite,       // a header rewrite fails (the first rewrite is begin()'s)
            chunkAfterRewrite,   // the first chunk after a header rewrite fails
            sync,                // a sync fails
        };

        FailingStream (const juce::File& f, Step s, int which, juce::int64 skip = 0)
            : TakeFileStream (f, 8192), step (s), occurrence (which), skipBelow (skip)
        {
        }

        // From now on, as when the disk dies between two writes.
        void failFromNow() { failing = true; }

        bool write (const void* data, size_t numBytes) override
        {
            if (failing)
                return false;

            const auto at = getPosition();
            if (at == 0)
            {
                ++headerWrites;
                if (step == Step::headerRewrite && headerWrites == occurrence)
                    return fail();
                if (step == Step::chunkAfterRewrite && headerWrites == occurrence)
                    failNextChunk = true;
            }

            if (at < audioStart || numBytes < 16)
                return TakeFileStream::write (data, numBytes);   // the header, or a pad byte after the audio

            ++chunks;
            if ((step == Step::chunk && chunks == occurrence) || failNextChunk)
                return fail();

            if (step == Step::chunkPartway && chunks == occurrence)
            {
                const auto part = (numBytes / 2) | 1;
                audioBytes += (juce::int64) part;
                (void) TakeFileStream::write (data, part);
                return fail();
            }

            audioBytes += (juce::int64) numBytes;
            if (at + (juce::int64) numBytes <= skipBelow)
                return setPosition (at + (juce::int64) numBytes);

            return TakeFileStream::write (data, numBytes);
        }

        juce::Result sync() override
        {
            if (! failing && step == Step::sync && ++syncs == occurrence)
                (void) fail();

            return failing ? juce::Result::fail ("Input/output error") : TakeFileStream::sync();
        }

        juce::int64 audioBytes = 0;   // the audio that reached the file
        juce::int64 audioStart = std::numeric_limits<juce::int64>::max();   // set once the header is written

    private:
        bool fail()
        {
            failing = true;
            return false;
        }

        const Step step;
        const int occurrence;
        const juce::int64 skipBelow;
        int headerWrites = 0, chunks = 0, syncs = 0;
        bool failing = false, failNextChunk = false;
    };

    juce::int64 readInt64At (juce::FileInputStream& in, juce::int64 position)
    {
        in.setPosition (position);
        return in.readInt64();
    }

    juce::uint32 readUInt32At (juce::FileInputStream& in, juce::int64 position)
    {
        in.setPosition (position);
        return (juce::uint32) in.readInt();
    }

    // The file as a strict reader (Python's wave, for RIFF) sees it: every size field agrees
    // with the file's length, and the data chunk holds exactly `frames` frames (plus its pad
    // byte when odd-sized). RF64 keeps those sizes in its ds64 chunk.
    void expectSizesMatch (const juce::File& file, juce::int64 frames, int bits, bool rf64, juce::int64 audioStart = headerBytes)
    {
        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        const auto fileSize = in.getTotalLength();
        const auto dataBytes = frames * (bits / 8);
        char id[4];
        in.read (id, 4);
        ASSERT_EQ (juce::String (id, 4), rf64 ? "RF64" : "RIFF");
        in.setPosition (8);
        in.read (id, 4);
        EXPECT_EQ (juce::String (id, 4), "WAVE");

        if (rf64)
        {
            EXPECT_EQ (readUInt32At (in, 4), 0xffffffffu);
            in.setPosition (12);
            in.read (id, 4);
            ASSERT_EQ (juce::String (id, 4), "ds64");
            EXPECT_EQ (readInt64At (in, 20), fileSize - 8);
            EXPECT_EQ (readInt64At (in, 28), dataBytes);
            EXPECT_EQ (readUInt32At (in, audioStart - 4), 0xffffffffu);
        }
        else
        {
            EXPECT_EQ ((juce::int64) readUInt32At (in, 4), fileSize - 8);
            EXPECT_EQ ((juce::int64) readUInt32At (in, audioStart - 4), dataBytes);
        }

        in.setPosition (audioStart - 8);
        in.read (id, 4);
        EXPECT_EQ (juce::String (id, 4), "data");
        EXPECT_EQ (fileSize, audioStart + dataBytes + (dataBytes & 1));
    }

    // Sample n of the test signal: a ramp that repeats every chunk.
    float signalAt (juce::int64 n, int chunk)
    {
        return (float) (n % chunk) / (float) chunk - 0.5f;
    }

    // The framework's reader opens the file with `frames` frames, and the samples from `from` on
    // are the signal's.
    void expectReadBack (const juce::File& file, juce::int64 frames, int bits, int chunk, juce::int64 from)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ ((int) reader->bitsPerSample, bits);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        const int count = (int) (frames - from);
        std::vector<int> codes ((size_t) juce::jmax (1, count));
        int* channels[] = { codes.data() };
        if (count > 0)
        {
            ASSERT_TRUE (reader->read (channels, 1, from, count, false));
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (codes[(size_t) i] >> (32 - bits), WavFile::expectedCode (signalAt (from + i, chunk), bits)) << "sample " << from + i;
    }

    struct Failure
    {
        const char* name;
        FailingStream::Step step;
        int which;
        int chunksBeforeClose;   // after which close(), unless a write failed first
        bool dieBeforeClose;     // the disk dies just before close(): the closing header fails
    };

    struct Written
    {
        bool writeFailed = false;
        bool closedWhole = false;
        juce::String reason;
        juce::int64 samples = 0;       // as the writer gives them after close()
        juce::int64 audioBytes = 0;    // what reached the file
        juce::int64 audioStart = 0;
    };

    // Writes `chunks` chunks of the signal through a writer over a failing stream, stopping at the
    // first failed write, then close() (the writer alone: no take mends the file after it).
    Written writeUntilFailure (const juce::File& file, int bits, const Failure& failure, int chunk,
                               TakeFileWriter::Cadence cadence, juce::int64 skipBelow = 0,
                               const juce::StringPairArray& metadata = {}, const juce::MemoryBlock& chunks = {})
    {
        std::vector<float> samples ((size_t) chunk);
        for (int i = 0; i < chunk; ++i)
            samples[(size_t) i] = signalAt (i, chunk);
        std::vector<int> scratch ((size_t) chunk);

        auto owned = std::make_unique<FailingStream> (file, failure.step, failure.which, skipBelow);
        auto& stream = *owned;
        TakeFileWriter writer (std::move (owned), 48000.0, bits, cadence);
        Written written;

        if (! writer.begin (metadata, chunks))
            return written;

        written.audioStart = stream.audioStart = stream.getPosition();

        for (int i = 0; i < failure.chunksBeforeClose && ! written.writeFailed; ++i)
            written.writeFailed = ! writer.write (samples.data(), chunk, scratch.data());

        if (failure.dieBeforeClose)
            stream.failFromNow();

        written.audioBytes = stream.audioBytes;
        written.closedWhole = writer.close();
        written.reason = writer.getFailureReason();
        written.samples = writer.getSamplesWritten();
        return written;
    }
}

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
    const TakeFileWriter::Cadence cadence { 3 * chunk, 5 * chunk, 0 };
    const auto folder = juce::File::createTempFile ("failed-writes");
    ASSERT_TRUE (folder.createDirectory());

    // Plain files at both depths, and Broadcast Wave ones, whose bext chunk lies between the fmt
    // chunk and the audio.
    const struct { const char* name; int bits; juce::StringPairArray metadata; } formats[] = {
        { "16 bits", 16, {} },
        { "24 bits", 24, {} },
        { "24-bit Broadcast Wave", 24, broadcastWaveMetadata ("In 1", 1'700'000'000'000'000, 48000.0) },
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
// metadata: audio of an odd number of bytes, written with no header rewrite before the last.
TEST (TakeFileWriter, AHeaderPast4GiBIsTheFrameworksRF64Header)
{
    constexpr int chunk = 1 << 20;
    const juce::int64 frames = ((juce::int64) 1 << 32) / 3 + 1000;   // an odd number of bytes: the pad byte written at the end gives the sparse file its length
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
            auto stream = std::make_unique<FailingStream> (file, FailingStream::Step::none, 0, std::numeric_limits<juce::int64>::max());
            auto* failing = stream.get();
            TakeFileWriter writer (std::move (stream), 48000.0, 24, {});
            ASSERT_TRUE (writer.begin (meta));
            audioStart = failing->audioStart = failing->getPosition();
            for (juce::int64 written = 0; written < frames; written += chunk)
                ASSERT_TRUE (writer.write (silence.data(), (int) juce::jmin ((juce::int64) chunk, frames - written), scratch.data()));
            EXPECT_TRUE (writer.close());
        }

        std::vector<char> theirs ((size_t) audioStart, 0);
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new HeaderOnlyStream (theirs), 48000.0, 1, 24, meta, 0));
            ASSERT_NE (writer, nullptr);
            const int* channels[] = { scratch.data(), nullptr };
            for (juce::int64 written = 0; written < frames; written += chunk)
                ASSERT_TRUE (writer->write (channels, (int) juce::jmin ((juce::int64) chunk, frames - written)));
        }   // the framework writes its last header as it goes

        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        std::vector<char> ours ((size_t) audioStart);
        ASSERT_EQ (in.read (ours.data(), (int) audioStart), (int) audioStart);
        EXPECT_EQ (in.getTotalLength(), audioStart + frames * 3 + 1);   // and the pad byte
        EXPECT_EQ (juce::String::fromUTF8 (ours.data(), 4), "RF64");
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i]) { ADD_FAILURE() << "byte " << i << ": " << (int) (juce::uint8) ours[i] << " != " << (int) (juce::uint8) theirs[i]; break; }
        EXPECT_TRUE (ours == theirs);
        file.deleteFile();
    }

    folder.deleteRecursively();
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
    const TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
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
    const TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
    const juce::int64 skipBelow = (juce::int64) 1360 * 3 * chunk;
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 4800, "");
    const auto ixml = ixmlChunk ({ "Band", "Vox & <1>", 4 });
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
        EXPECT_EQ (wavChunkIds (file, true).joinIntoString (" "), "ds64 fmt  bext smpl iXML data");

        const auto read = readTakeFile (file);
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
    const TakeFileWriter::Cadence cadence { 700 * chunk, 700 * chunk, 0 };
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("a take", "Brivel", "ref", juce::Time (2026, 11, 16, 10, 30, 0), 4800, "");
    const auto folder = juce::File::createTempFile ("riff-edge");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Edge.wav");

    const auto written = writeUntilFailure (file, 24, whole, chunk, cadence, (juce::int64) 1200 * 3 * chunk, metadata,
                                            ixmlChunk ({ "Band", "Kick", 1 }));
    EXPECT_TRUE (written.closedWhole) << written.reason;
    EXPECT_EQ (written.audioBytes, (juce::int64) 0xffffffffu);
    const auto frames = written.audioBytes / 3;
    EXPECT_EQ (written.samples, frames);
    expectSizesMatch (file, frames, 24, true, written.audioStart);
    EXPECT_EQ (readTakeFile (file).lengthSamples, frames);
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
    const TakeFileWriter::Cadence cadence { 2 * chunk, 3 * chunk, 0 };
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
                auto writer = TakeFileWriter::create (file, 48000.0, bits, cadence);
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
