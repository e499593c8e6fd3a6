#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/TakeFileWriter.h"
#include "support/WavFile.h"

// The take file writer's failures, made on demand: a stream over a real file that fails at a
// chosen step of the writing, the writing of a signal through it until it fails, and the checks
// of the file the writer leaves (its sizes as a strict reader sees them, its samples read back).

inline constexpr juce::int64 headerBytes = 104;   // where the audio starts in a file without metadata

// A stream over a real file that fails on demand, as a failing disk does: from the chosen step
// on, every write and sync fails (a write taken in part returns false, as the system's does).
// The framework's file stream does the rest, buffering included. With `skipBelow` the audio
// below that byte is not written but skipped over (a sparse file), so that a test passes 4 GiB
// without writing them.
class FailingStream final : public engine::TakeFileStream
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
        : engine::TakeFileStream (f, 8192), step (s), occurrence (which), skipBelow (skip)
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
            return engine::TakeFileStream::write (data, numBytes);   // the header, or a pad byte after the audio

        ++chunks;
        if ((step == Step::chunk && chunks == occurrence) || failNextChunk)
            return fail();

        if (step == Step::chunkPartway && chunks == occurrence)
        {
            const auto part = (numBytes / 2) | 1;
            audioBytes += (juce::int64) part;
            (void) engine::TakeFileStream::write (data, part);
            return fail();
        }

        audioBytes += (juce::int64) numBytes;
        if (at + (juce::int64) numBytes <= skipBelow)
            return setPosition (at + (juce::int64) numBytes);

        return engine::TakeFileStream::write (data, numBytes);
    }

    juce::Result sync() override
    {
        if (! failing && step == Step::sync && ++syncs == occurrence)
            (void) fail();

        return failing ? juce::Result::fail ("Input/output error") : engine::TakeFileStream::sync();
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

inline juce::int64 readInt64At (juce::FileInputStream& in, juce::int64 position)
{
    in.setPosition (position);
    return in.readInt64();
}

inline juce::uint32 readUInt32At (juce::FileInputStream& in, juce::int64 position)
{
    in.setPosition (position);
    return (juce::uint32) in.readInt();
}

// The file as a strict reader (Python's wave, for RIFF) sees it: every size field agrees
// with the file's length, and the data chunk holds exactly `frames` frames (plus its pad
// byte when odd-sized). RF64 keeps those sizes in its ds64 chunk.
inline void expectSizesMatch (const juce::File& file, juce::int64 frames, int bits, bool rf64, juce::int64 audioStart = headerBytes)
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
inline float signalAt (juce::int64 n, int chunk)
{
    return (float) (n % chunk) / (float) chunk - 0.5f;
}

// The framework's reader opens the file with `frames` frames, and the samples from `from` on
// are the signal's: as PCM codes at 16 and 24 bits, the floats themselves, bit for bit, at 32.
inline void expectReadBack (const juce::File& file, juce::int64 frames, int bits, int chunk, juce::int64 from)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ ((int) reader->bitsPerSample, bits);
    EXPECT_EQ (reader->usesFloatingPointData, bits == 32);
    EXPECT_EQ (reader->sampleRate, 48000.0);

    const int count = (int) (frames - from);
    std::vector<int> codes ((size_t) juce::jmax (1, count));
    int* channels[] = { codes.data() };
    if (count > 0)
    {
        ASSERT_TRUE (reader->read (channels, 1, from, count, false));
    }
    for (int i = 0; i < count; ++i)
    {
        if (bits == 32)
        {
            const float expected = signalAt (from + i, chunk);
            ASSERT_EQ (std::memcmp (&codes[(size_t) i], &expected, 4), 0) << "sample " << from + i;
        }
        else
        {
            ASSERT_EQ (codes[(size_t) i] >> (32 - bits), WavFile::expectedCode (signalAt (from + i, chunk), bits)) << "sample " << from + i;
        }
    }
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
inline Written writeUntilFailure (const juce::File& file, int bits, const Failure& failure, int chunk,
                           engine::TakeFileWriter::Cadence cadence, juce::int64 skipBelow = 0,
                           const juce::StringPairArray& metadata = {}, const juce::MemoryBlock& chunks = {})
{
    std::vector<float> samples ((size_t) chunk);
    for (int i = 0; i < chunk; ++i)
        samples[(size_t) i] = signalAt (i, chunk);
    std::vector<int> scratch ((size_t) chunk);

    auto owned = std::make_unique<FailingStream> (file, failure.step, failure.which, skipBelow);
    auto& stream = *owned;
    engine::TakeFileWriter writer (std::move (owned), 48000.0, bits, cadence);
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
