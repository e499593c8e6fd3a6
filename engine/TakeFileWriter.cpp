#include "engine/TakeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/ThreadRole.h"

namespace
{
    // Smaller than any chunk the disk thread writes, so chunks go to the file in one write each.
    constexpr size_t streamBufferBytes = 8192;
}

TakeFileWriter::TakeFileWriter (std::unique_ptr<juce::FileOutputStream> fileStream, double rate, int bits, Cadence c)
    : unbegunStream (std::move (fileStream)),
      stream (*unbegunStream),
      file (stream.getFile()),
      sampleRate (rate),
      bitsPerSample (bits),
      cadence (c),
      samplesSinceFlush (c.offsetSamples),
      samplesSinceSync (c.offsetSamples)
{
}

TakeFileWriter::~TakeFileWriter()
{
    if (! closed)
        (void) close();
}

bool TakeFileWriter::close()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! hasBegun() && ! failed)
        (void) begin();

    closed = true;
    unbegunStream.reset();

    // Deleting the WAV writer completes the header and closes the file.
    inner.reset();

    // On a full disk even the final write-out can fail without this writer hearing of it, so
    // every closed file gets its header checked against what it holds.
    bool mended = false;
    const bool consistent = matchHeaderToData (file, &mended);

    if (mended && ! failed)
    {
        failed = true;
        failureReason = reasonWithoutError();
    }

    return consistent && ! mended && ! failed;
}

namespace
{
    // When its stream has failed, the WAV writer's last header rewrite still lays down the zero
    // bytes of its padding chunk (and nothing else) over the start of the file. The rest of
    // the header (the fmt chunk and the data or bext chunk after it, at their fixed places) is
    // intact; put the start back.
    void restoreZeroedHeaderStart (const juce::File& wavFile)
    {
        juce::MemoryBlock head;
        {
            juce::FileInputStream in (wavFile);
            if (in.failedToOpen() || in.readIntoMemoryBlock (head, 104) < 104)
                return;
        }

        const auto* d = static_cast<const char*> (head.getData());
        const bool startZeroed = std::all_of (d, d + 20, [] (char c) { return c == 0; });

        const bool chunkAfterFormat = std::memcmp (d + 96, "data", 4) == 0 || std::memcmp (d + 96, "bext", 4) == 0;

        if (startZeroed && std::memcmp (d + 72, "fmt ", 4) == 0 && chunkAfterFormat)
        {
            juce::FileOutputStream out (wavFile);
            if (out.failedToOpen() || ! out.setPosition (0))
                return;

            out.write ("RIFF", 4);
            out.writeInt (0);      // set from the data below
            out.write ("WAVEJUNK", 8);
            out.writeInt (52);
            out.flush();
        }
    }
}

bool TakeFileWriter::matchHeaderToData (const juce::File& wavFile, bool* changed, juce::int64 maxFrames, juce::int64* frames)
{
    if (changed != nullptr)
        *changed = false;

    restoreZeroedHeaderStart (wavFile);

    juce::FileInputStream in (wavFile);
    if (in.failedToOpen())
        return false;

    const auto fileSize = in.getTotalLength();
    const int riffId = fileSize >= 12 ? in.readInt() : 0;
    const bool rf64 = riffId == (int) juce::ByteOrder::littleEndianInt ("RF64");

    if (riffId != (int) juce::ByteOrder::littleEndianInt ("RIFF") && ! rf64)
        return false;

    in.readInt();   // the RIFF size, set from the data below
    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return false;

    // A file past 4 GiB (RF64) keeps its sizes in the ds64 chunk, and 0xffffffff in the others.
    juce::int64 ds64Position = -1, riffSize64 = 0, dataSize64 = 0;
    int blockAlign = 0;

    while (in.getPosition() + 8 <= fileSize)
    {
        const auto chunkStart = in.getPosition();
        const int chunkId = in.readInt();
        auto chunkSize = (juce::int64) (juce::uint32) in.readInt();

        if (rf64 && chunkId == (int) juce::ByteOrder::littleEndianInt ("ds64") && chunkSize >= 16)
        {
            ds64Position = chunkStart + 8;
            riffSize64 = in.readInt64();
            dataSize64 = in.readInt64();
        }
        else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            in.skipNextBytes (12);
            blockAlign = (int) (juce::uint16) in.readShort();
        }
        else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            if (blockAlign <= 0 || (rf64 && ds64Position < 0))
                return false;

            if (rf64)
                chunkSize = dataSize64;

            const auto dataStart = chunkStart + 8;
            auto present = juce::jmin (chunkSize, fileSize - dataStart);
            if (maxFrames >= 0)
                present = juce::jmin (present, maxFrames * blockAlign);
            present -= present % blockAlign;

            if (frames != nullptr)
                *frames = present / blockAlign;

            // An odd-sized chunk is followed by one pad byte, which belongs to the file.
            const auto padded = present + (present & 1);
            const auto wholeRiffSize = dataStart + padded - 8;

            if (present == chunkSize && dataStart + padded == fileSize && (! rf64 || riffSize64 == wholeRiffSize))
                return true;   // already consistent

            if (changed != nullptr)
                *changed = true;

            juce::FileOutputStream out (wavFile);
            if (out.failedToOpen())
                return false;

            if (rf64)
            {
                out.setPosition (ds64Position);
                out.writeInt64 (wholeRiffSize);
                out.writeInt64 (present);
            }
            else
            {
                out.setPosition (4);
                out.writeInt ((int) (juce::uint32) wholeRiffSize);
                out.setPosition (chunkStart + 4);
                out.writeInt ((int) (juce::uint32) present);
            }

            if (padded != present)
            {
                out.setPosition (dataStart + present);
                out.writeByte (0);
            }

            out.flush();
            return out.getStatus().wasOk() && out.setPosition (dataStart + padded) && out.truncate().wasOk();
        }

        in.setPosition (chunkStart + 8 + chunkSize + (chunkSize & 1));
    }

    return false;
}

void TakeFileWriter::convertToInts (const float* source, int* destination, int numSamples) noexcept
{
    constexpr double scale = (double) std::numeric_limits<int>::max();

    for (int i = 0; i < numSamples; ++i)
    {
        const double sample = source[i];

        if (sample <= -1.0)
            destination[i] = std::numeric_limits<int>::min();
        else if (sample >= 1.0)
            destination[i] = std::numeric_limits<int>::max();
        else
            destination[i] = juce::roundToInt (scale * sample);
    }
}

bool TakeFileWriter::write (const float* samples, int numSamples, int* scratch)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert (hasBegun() || failed);

    if (failed || ! hasBegun())
        return false;

    if (numSamples <= 0)
        return true;

    convertToInts (samples, scratch, numSamples);
    const int* channels[] = { scratch, nullptr };

    // The stream buffers less than a chunk, so each chunk reaches the file in one write; a
    // failure shows in the stream's status at the latest when its buffer is next written out.
    if (! inner->write (channels, numSamples) || stream.getStatus().failed())
    {
        fail();
        return false;
    }

    samplesWritten += numSamples;
    samplesSinceFlush += numSamples;
    samplesSinceSync += numSamples;

    if (cadence.headerFlushSamples > 0 && samplesSinceFlush >= cadence.headerFlushSamples)
    {
        samplesSinceFlush = 0;

        if (! inner->flush() || stream.getStatus().failed())
        {
            fail();
            return false;
        }
    }

    if (cadence.syncSamples > 0 && samplesSinceSync >= cadence.syncSamples)
    {
        samplesSinceSync = 0;
        stream.flush();   // writes out the stream's buffer and syncs the file to the disk

        if (stream.getStatus().failed())
        {
            fail();
            return false;
        }
    }

    return true;
}

void TakeFileWriter::fail()
{
    failed = true;

    failureReason = stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : reasonWithoutError();
}

juce::String TakeFileWriter::reasonWithoutError() const
{
    // A write that the system took only in part, or a last write-out that failed unseen, leaves
    // no error behind: both happen when the disk has filled up.
    return file.getBytesFreeOnVolume() < (juce::int64) streamBufferBytes ? juce::String (std::strerror (ENOSPC))
                                                                         : juce::String ("the file could not be written");
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::open (const juce::File& file, double sampleRate, int bitsPerSample,
                                                      Cadence cadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto stream = file.createOutputStream (streamBufferBytes);

    if (stream == nullptr)
        return nullptr;

    return std::make_unique<TakeFileWriter> (std::move (stream), sampleRate, bitsPerSample, cadence);
}

bool TakeFileWriter::begin (const juce::StringPairArray& metadata)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (hasBegun() || failed)
        return hasBegun();

    juce::WavAudioFormat wav;
    inner.reset (wav.createWriterFor (unbegunStream.get(), sampleRate, 1, bitsPerSample, metadata, 0));

    if (inner == nullptr)
    {
        fail();
        return false;
    }

    unbegunStream.release();   // now owned by the WAV writer

    // Hand the header to the file system now, so its place on the disk is taken before the
    // take begins: on a disk that fills up later, every rewrite of it then lands in place.
    const auto end = stream.getPosition();
    if (! stream.setPosition (0) || ! stream.setPosition (end) || stream.getStatus().failed())
    {
        fail();
        return false;
    }

    return true;
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                        Cadence cadence, const juce::StringPairArray& metadata)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto writer = open (file, sampleRate, bitsPerSample, cadence);

    if (writer == nullptr || ! writer->begin (metadata))
        return nullptr;   // an empty file may remain

    return writer;
}
