#include "engine/TakeFileWriter.h"

#include <cstring>

#include "engine/CueChunks.h"
#include "engine/TakeFileGuardedStream.h"
#include "engine/ThreadRole.h"
#include "engine/WavHeaderLayout.h"
#include "util/AudioBytes.h"

// A track file's header: laid out as the framework's writer lays it out (begin), rewritten with
// the sizes of the audio so far (RF64 past 4 GiB), and the rooms it keeps for the take's notes
// (iXML) and markers (cue points), changed in place. The writer's audio and its closing are in
// TakeFileWriter.cpp.

namespace engine
{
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
}
