#include "engine/TakeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

#include "engine/CueChunks.h"
#include "engine/PcmConversion.h"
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

// Stands between the writer and the file. Once a write, a write-out or a sync has failed, nothing
// more reaches the file: the framework's file stream, whose writes are refused once it has failed,
// would still lay down parts of a later header rewrite over the start of the file. Writes are
// then dropped instead, and the positions sought are only kept, so that the file keeps the last
// header that reached it whole; close() then makes that header count what the file holds.
class TakeFileWriter::GuardedStream final : public juce::OutputStream
{
public:
    explicit GuardedStream (TakeFileWriter& w) : writer (w), target (*w.stream) {}

    juce::int64 getPosition() override { return writer.streamFailed ? position : target.getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! writer.streamFailed)
            check (target.setPosition (newPosition));   // writes out the buffer first

        position = newPosition;
        return true;   // once failed, nothing is written anywhere
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (writer.streamFailed)
            return dropped (numBytes);

        return check (target.write (data, numBytes));
    }

    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override
    {
        if (writer.streamFailed)
            return dropped (numBytes);

        return check (target.writeRepeatedByte (byte, numBytes));
    }

    void flush() override
    {
        if (! writer.streamFailed)
            check (target.getStatus().wasOk());   // the writer never calls it; sync() syncs
    }

    bool sync()
    {
        if (writer.streamFailed)
            return false;

        const auto result = target.sync();
        if (result.failed())
            failWith (result.getErrorMessage());

        return ! writer.streamFailed;
    }

private:
    // A write the file stream took only in part leaves no error behind in it.
    bool check (bool ok)
    {
        if (! ok || target.getStatus().failed())
            failWith (target.getStatus().failed() ? target.getStatus().getErrorMessage() : juce::String());

        return ! writer.streamFailed;
    }

    void failWith (const juce::String& error)
    {
        if (! writer.streamFailed)
            position = target.getPosition();

        writer.streamFailed = true;
        if (writer.streamError.isEmpty())
            writer.streamError = error;
    }

    bool dropped (size_t numBytes)
    {
        position += (juce::int64) numBytes;
        return false;
    }

    TakeFileWriter& writer;
    TakeFileStream& target;
    juce::int64 position = 0;
};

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

bool TakeFileWriter::changeIxml (const juce::String& document)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! ixmlRegionPlace || ! fitsIxmlRegion (document))
        return false;

    ixmlWaiting = document;
    return true;
}

void TakeFileWriter::writeIxmlChange()
{
    if (! ixmlWaiting || ! ixmlRegionPlace || streamFailed)
        return;

    // Through the guard, as every write of this writer: a failure fails the file as any write's does.
    struct Target final : IxmlRegionTarget
    {
        explicit Target (TakeFileWriter& w) : writer (w) {}
        bool writeAt (juce::int64 position, const void* data, size_t numBytes) override
        {
            return writer.guard->setPosition (position) && writer.guard->write (data, numBytes) && ! writer.streamFailed;
        }
        bool sync() override { return writer.guard->sync(); }
        TakeFileWriter& writer;
    } target (*this);

    // From where the audio ends, and back there.
    const auto end = guard->getPosition();
    auto inFile = *ixmlRegionPlace;
    if (changeIxmlRegion (target, inFile, *ixmlWaiting))
        changeIxmlRegionIn (header, *ixmlRegionPlace, *ixmlWaiting);   // the header rewrites carry it from now on
    ixmlWaiting.reset();
    (void) guard->setPosition (end);
}

void TakeFileWriter::writeHeader()
{
    // As the framework's writer does: the pad byte after audio of an odd size, then the header
    // with the sizes of the audio written (RF64 once it has passed 4 GiB).
    const auto dataBytes = samplesWritten * audioBytesPerSample (bitsPerSample);

    if ((dataBytes & 1) != 0)
        guard->writeByte (0);

    if (! guard->setPosition (0))
        return;

    // The framework's RIFF size for no audio, grown by the audio and its pad byte.
    const auto riffSize = emptyRiffSize + dataBytes + (dataBytes & 1);

    // RF64 once either size would not fit in 32 bits: the RIFF size (the header's chunks with the
    // audio) passes 4 GiB a little before the audio does.
    if (dataBytes >= ((juce::int64) 1 << 32) || riffSize > (juce::int64) 0xffffffffu)
    {
        writeHeaderBytes (rf64HeaderFrom (header, riffSize, dataBytes));
        return;
    }

    // The RIFF header's two sizes, set in place.
    auto* bytes = static_cast<char*> (header.getData());
    const auto riffSize32 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) riffSize);
    const auto dataSize32 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) dataBytes);
    std::memcpy (bytes + 4, &riffSize32, 4);
    std::memcpy (bytes + header.getSize() - 4, &dataSize32, 4);
    writeHeaderBytes (header);
}

void TakeFileWriter::writeHeaderBytes (const juce::MemoryBlock& bytes)
{
    // From the start of the file: the header before the marker region, the region only when it
    // has changed since it last reached the file, then the data chunk's id and size.
    const auto* data = static_cast<const char*> (bytes.getData());
    if (markerRegion.isEmpty())
    {
        guard->write (data, bytes.getSize());
        return;
    }

    const auto regionBytes = (juce::int64) markerRegion.getSize();
    const auto after = markerAt + regionBytes;
    if (! guard->write (data, (size_t) markerAt))
        return;

    if (markersDirty)
    {
        // In three writes, each of which leaves a file every reader can walk, should the process
        // be killed in the middle of the next (a write cut off between two pages): the region
        // becomes one JUNK chunk, its new chunks are laid in behind that chunk's header, and
        // only then does its first chunk's header take the place of the JUNK one.
        markersDirty = false;
        juce::MemoryOutputStream junk (8);
        junk.write ("JUNK", 4);
        junk.writeInt ((int) (regionBytes - 8));
        if (! guard->write (junk.getData(), 8) || ! guard->setPosition (markerAt + 8)
            || ! guard->write (data + markerAt + 8, (size_t) regionBytes - 8) || ! guard->setPosition (markerAt)
            || ! guard->write (data + markerAt, 8))
            return;
    }

    if (guard->setPosition (after))
        guard->write (data + after, bytes.getSize() - (size_t) after);
}

void TakeFileWriter::reserveMarkerRegion (const juce::MemoryBlock& region)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert (! begun && (region.getSize() & 1) == 0);
    markerRegion = region;
}

void TakeFileWriter::setMarkerRegion (const juce::MemoryBlock& region)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert (region.getSize() == markerRegion.getSize());
    if (region.getSize() != markerRegion.getSize() || region == markerRegion)
        return;

    markerRegion = region;
    if (begun && ! header.isEmpty())
    {
        header.copyFrom (region.getData(), (int) markerAt, region.getSize());
        markersDirty = true;
    }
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

bool TakeFileWriter::begin (const juce::StringPairArray& metadata, const juce::MemoryBlock& chunks)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (hasBegun() || failed)
        return hasBegun();

    auto withRegion = chunks;
    withRegion.append (markerRegion.getData(), markerRegion.getSize());
    header = riffHeaderFor (sampleRate, bitsPerSample, metadata, withRegion);
    markerAt = (juce::int64) header.getSize() - 8 - (juce::int64) markerRegion.getSize();   // before the data chunk's id and size
    if (header.isEmpty())
    {
        jassertfalse;   // not the layout this writer can grow into RF64
        fail();
        return false;
    }

    // An iXML region among our chunks, for changes of the document while the file is written.
    {
        juce::MemoryInputStream in (header, false);
        for (juce::int64 at = 96; at + 8 < (juce::int64) header.getSize();)
        {
            in.setPosition (at);
            char id[4] {};
            in.read (id, 4);
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            if (std::memcmp (id, "iXML", 4) == 0)
            {
                ixmlRegionPlace = findIxmlRegion (in, at + 8, size);
                break;
            }
            at += 8 + size + (size & 1);
        }
    }

    // The header's RIFF size for no audio, our chunks included.
    emptyRiffSize = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + 4);
    guard = std::make_unique<GuardedStream> (*this);
    begun = true;

    // Hand the header to the file system now, so its place on the disk is taken before the
    // take begins: on a disk that fills up later, every rewrite of it then lands in place.
    if (! guard->write (header.getData(), header.getSize()) || ! guard->setPosition (0)
        || ! guard->setPosition ((juce::int64) header.getSize()) || streamFailed)
    {
        fail();
        return false;
    }

    return true;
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
