#include "main/TakeFileWriter.h"

#include <algorithm>
#include <cstring>

TakeFileWriter::TakeFileWriter (std::unique_ptr<juce::AudioFormatWriter> wavWriter, juce::FileOutputStream& fileStream,
                                std::function<void()> onWriteFailure, int headerFlushSamples, int syncIntervalMs)
    : juce::AudioFormatWriter (nullptr, wavWriter->getFormatName(), wavWriter->getSampleRate(),
                               (unsigned int) wavWriter->getNumChannels(), (unsigned int) wavWriter->getBitsPerSample()),
      inner (std::move (wavWriter)),
      stream (fileStream),
      file (fileStream.getFile()),
      onFailure (std::move (onWriteFailure)),
      flushSamples (headerFlushSamples),
      syncInterval (syncIntervalMs),
      lastSyncMs (juce::Time::getMillisecondCounter())
{
}

TakeFileWriter::~TakeFileWriter()
{
    // Deleting the WAV writer completes the header and closes the file.
    inner.reset();

    // On a full disk even the final write-out can fail without this writer hearing of it, so
    // every closed file gets its header checked against what it holds.
    matchHeaderToData (file);
}

namespace
{
    // When its stream has failed, the WAV writer's last header rewrite still lays down the zero
    // bytes of its padding chunk (and nothing else) over the start of the file. The rest of
    // the header (fmt and data chunks at their fixed places) is intact; put the start back.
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

        if (startZeroed && std::memcmp (d + 72, "fmt ", 4) == 0 && std::memcmp (d + 96, "data", 4) == 0)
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

bool TakeFileWriter::matchHeaderToData (const juce::File& wavFile)
{
    restoreZeroedHeaderStart (wavFile);

    juce::FileInputStream in (wavFile);
    if (in.failedToOpen())
        return false;

    const auto fileSize = in.getTotalLength();
    if (fileSize < 12 || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return false;

    in.readInt();
    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return false;

    int blockAlign = 0;
    while (in.getPosition() + 8 <= fileSize)
    {
        const auto chunkStart = in.getPosition();
        const int chunkId = in.readInt();
        const auto chunkSize = (juce::int64) (juce::uint32) in.readInt();

        if (chunkId == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            in.skipNextBytes (12);
            blockAlign = (int) (juce::uint16) in.readShort();
        }
        else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            if (blockAlign <= 0)
                return false;

            const auto dataStart = chunkStart + 8;
            auto present = juce::jmin (chunkSize, fileSize - dataStart);
            present -= present % blockAlign;

            if (present == chunkSize && dataStart + present == fileSize)
                return true;   // already consistent

            juce::FileOutputStream out (wavFile);
            if (out.failedToOpen())
                return false;

            out.setPosition (4);
            out.writeInt ((int) (juce::uint32) (dataStart + present - 8));
            out.setPosition (chunkStart + 4);
            out.writeInt ((int) (juce::uint32) present);
            out.flush();
            return out.getStatus().wasOk() && out.setPosition (dataStart + present) && out.truncate().wasOk();
        }

        in.setPosition (chunkStart + 8 + chunkSize + (chunkSize & 1));
    }

    return false;
}

void TakeFileWriter::discardNext (juce::int64 numSamples) noexcept
{
    samplesToDiscard.store (numSamples, std::memory_order_release);
}

bool TakeFileWriter::hasDiscardedAll() const noexcept
{
    return samplesToDiscard.load (std::memory_order_acquire) <= 0;
}

bool TakeFileWriter::write (const int** samplesToWrite, int numSamples)
{
    const juce::int64 toDiscard = samplesToDiscard.load (std::memory_order_acquire);

    if (toDiscard > 0)
    {
        const int dropped = (int) juce::jmin (toDiscard, (juce::int64) numSamples);
        samplesToDiscard.store (toDiscard - dropped, std::memory_order_release);

        if (dropped == numSamples)
            return true;

        // The rest of the block: the same channels, from the first sample kept.
        constexpr int maxChannels = 64;
        const int* rest[maxChannels + 1] = {};
        for (int c = 0; c < (int) numChannels && c < maxChannels; ++c)
            rest[c] = samplesToWrite[c] != nullptr ? samplesToWrite[c] + dropped : nullptr;

        return write (rest, numSamples - dropped);
    }

    if (! inner->write (samplesToWrite, numSamples))
    {
        reportFailure();
        return false;
    }

    samplesSinceFlush += numSamples;

    if (flushSamples > 0 && samplesSinceFlush >= flushSamples)
    {
        samplesSinceFlush = 0;
        return flush();
    }

    return true;
}

bool TakeFileWriter::flush()
{
    if (failed)
        return false;

    if (! inner->flush())
        return false;

    const auto now = juce::Time::getMillisecondCounter();

    if (syncInterval > 0 && now - lastSyncMs >= (juce::uint32) syncInterval)
    {
        lastSyncMs = now;
        stream.flush();   // writes out the stream's buffer and syncs the file to the disk

        if (stream.getStatus().failed())
        {
            reportFailure();
            return false;
        }
    }

    return true;
}

void TakeFileWriter::reportFailure()
{
    if (! failed)
    {
        failed = true;

        if (onFailure)
            onFailure();
    }
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                        std::function<void()> onWriteFailure,
                                                        int headerFlushSamples, int syncIntervalMs)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return nullptr;

    auto& streamRef = *stream;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (wav.createWriterFor (stream.get(), sampleRate, 1,
                                                                             bitsPerSample, {}, 0));
    if (wavWriter == nullptr)
        return nullptr;   // the stream is deleted here; an empty file remains

    stream.release();     // now owned by the WAV writer

    // Hand the header to the file system now, so its place on the disk is taken before the
    // take begins: on a disk that fills up later, every rewrite of it then lands in place.
    const auto end = streamRef.getPosition();
    if (! streamRef.setPosition (0) || ! streamRef.setPosition (end) || streamRef.getStatus().failed())
        return nullptr;
    return std::make_unique<TakeFileWriter> (std::move (wavWriter), streamRef, std::move (onWriteFailure),
                                             headerFlushSamples, syncIntervalMs);
}
