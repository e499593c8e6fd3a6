#include "engine/TakeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

#include "engine/CueChunks.h"
#include "engine/PcmConversion.h"
#include "engine/TakeFileGuardedStream.h"
#include "engine/TakeFileRepair.h"
#include "engine/ThreadRole.h"
#include "engine/WavHeaderLayout.h"
#include "util/AudioBytes.h"

namespace engine
{
namespace
{
    // Smaller than any chunk the disk thread writes, so chunks go to the file in one write each.
    constexpr size_t streamBufferBytes = 8192;
}


TakeFileWriter::TakeFileWriter (std::unique_ptr<TakeFileStream> fileStream, double rate, int bits, Cadence c)
    : stream (std::move (fileStream)),
      file (stream->getFile()),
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

    // The header is completed (through the guard), its marker region saying the file was closed,
    // then the file is closed.
    if (begun && ! markerRegion.isEmpty())
        setMarkerRegion (closedCueRegion (markerRegion));
    if (begun)
    {
        writeIxmlChange();
        writeHeader();
    }

    guard.reset();
    stream.reset();

    if (streamFailed && ! failed)
        fail();   // the last header rewrite failed

    // After a failure the header may be one from before the last writes, or none the framework
    // could complete: it is made to count every whole sample that reached the file (at most
    // those offered). A full disk can fail even the final write-out without this writer hearing
    // of it, so every closed file gets its header checked against what it holds.
    if (failed && begun)
        (void) claimWholeFile (file);

    bool mended = false;
    juce::int64 held = -1;
    const bool consistent = matchHeaderToData (file, &mended, failed ? samplesOffered : -1, &held);

    if (consistent && held >= 0)
        samplesWritten = held;

    if (mended && ! failed)
    {
        failed = true;
        failureReason = reasonWithoutError();
    }

    return consistent && ! mended && ! failed;
}


bool TakeFileWriter::write (const float* samples, int numSamples, int* scratch, bool withCadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // A float file's samples are the floats' own bytes on a little-endian machine: written as
    // they are, with no pass over them.
    if (bitsPerSample == 32 && floatsAreFileBytes)
        return writePcm (samples, numSamples, withCadence);

    // Converted only for a writer that still writes; writePcm answers for the rest.
    auto* bytes = reinterpret_cast<juce::uint8*> (scratch);
    if (stillWrites() && numSamples > 0)
    {
        if (bitsPerSample == 32)
            copyFloatsToFile (samples, bytes, numSamples);
        else
            convertToPcm (samples, bytes, numSamples, bitsPerSample);
    }
    return writePcm (bytes, numSamples, withCadence);
}

bool TakeFileWriter::writePcm (const void* bytes, int numSamples, bool withCadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert ((hasBegun() && ! closed) || failed);

    if (! stillWrites())
        return false;

    if (numSamples <= 0)
        return true;

    // The stream buffers less than a chunk, so each chunk reaches the file in one write; a
    // failure shows in the stream's status at the latest when its buffer is next written out.
    samplesOffered = samplesWritten + numSamples;
    if (! guard->write (bytes, (size_t) numSamples * (size_t) audioBytesPerSample (bitsPerSample)) || streamFailed)
    {
        fail();
        return false;
    }

    samplesWritten += numSamples;
    samplesSinceFlush += numSamples;
    samplesSinceSync += numSamples;

    if (withCadence && cadence.headerFlushSamples > 0 && samplesSinceFlush >= cadence.headerFlushSamples)
    {
        samplesSinceFlush = 0;

        // A header rewrite goes back to where the audio ends, as the framework's flush() does.
        const auto end = guard->getPosition();
        writeIxmlChange();
        writeHeader();

        if (! guard->setPosition (end) || streamFailed)
        {
            fail();
            return false;
        }
    }

    if (withCadence && cadence.syncSamples > 0 && samplesSinceSync >= cadence.syncSamples)
    {
        samplesSinceSync = 0;
        if (! guard->sync())   // writes out the stream's buffer and syncs the file to the disk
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

    failureReason = streamError.isNotEmpty() ? streamError : reasonWithoutError();
}

juce::String TakeFileWriter::reasonWithoutError() const
{
    const auto reason = writeFailureReason (juce::Result::ok(), file);
    return reason.isNotEmpty() ? reason : juce::String ("the file could not be written");
}

bool TakeFileStream::write (const void* data, size_t numBytes)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto before = getPosition();
    if (juce::FileOutputStream::write (data, numBytes))
        return true;

    // The framework counts the part the system took (a write past its buffer goes straight to
    // the file); its buffer is empty then, so the rest, once written, is written out at once.
    const auto taken = getPosition() - before;
    if (! getStatus().wasOk() || taken <= 0 || taken >= (juce::int64) numBytes)
        return false;

    const auto* rest = static_cast<const char*> (data) + taken;
    if (! juce::FileOutputStream::write (rest, numBytes - (size_t) taken))
        return false;

    // Written out (seeking writes out the buffer) and checked: a write-out taken in part again
    // tells nothing, but leaves the file short of where the write ended.
    const auto end = getPosition();
    return setPosition (end == 0 ? 1 : 0) && setPosition (end) && getStatus().wasOk() && getFile().getSize() >= end;
}

juce::String writeFailureReason (const juce::Result& streamStatus, const juce::File& file)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (streamStatus.failed() && streamStatus.getErrorMessage().isNotEmpty())
        return streamStatus.getErrorMessage();

    // The system's error is not known: a volume with no block left for the file is a full one.
    struct statvfs volume {};
    const auto folder = file.getParentDirectory().getFullPathName();
    if (statvfs (folder.toRawUTF8(), &volume) == 0 && volume.f_bavail == 0)
        return std::strerror (ENOSPC);
    return {};
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::open (const juce::File& file, double sampleRate, int bitsPerSample,
                                                      Cadence cadence, juce::String* whyNot)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto stream = std::make_unique<TakeFileStream> (file, streamBufferBytes);

    if (stream->failedToOpen())
    {
        if (whyNot != nullptr)
            *whyNot = stream->getStatus().getErrorMessage();
        return nullptr;
    }

    return std::make_unique<TakeFileWriter> (std::move (stream), sampleRate, bitsPerSample, cadence);
}


std::unique_ptr<TakeFileWriter> TakeFileWriter::create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                        Cadence cadence, const juce::StringPairArray& metadata,
                                                        const juce::MemoryBlock& chunks, juce::String* whyNot)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto writer = open (file, sampleRate, bitsPerSample, cadence, whyNot);

    if (writer == nullptr || ! writer->begin (metadata, chunks))
        return nullptr;   // an empty file may remain

    return writer;
}
}
