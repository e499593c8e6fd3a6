#include "engine/CueChunks.h"

#include <cstring>

#include <map>

#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"

// The framework's WAV writer lays out cue points and labels only once, as a file is made, from
// its metadata; a take's markers come while its files are written, into a region of fixed size
// rewritten in place, so these chunks are laid out here (and read with the bounded chunk reader,
// the framework's reader allocating whatever size a foreign file's chunk claims).
namespace engine
{
namespace
{
    constexpr int cuePointBytes = 24;   // id, position, chunk id, chunk start, block start, sample offset
    constexpr int chunkHeaderBytes = 8;

    // A labl chunk's size: the cue id, the text and its zero byte.
    int lablSize (const juce::String& label) { return 4 + (int) label.getNumBytesAsUTF8() + 1; }
    int padded (int size) { return size + (size & 1); }

    int cueChunkBytes (int numMarkers) { return chunkHeaderBytes + 4 + cuePointBytes * numMarkers; }

    void writeId (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }
}

int cueRegionBytes()
{
    // The cue chunk and the list for the most markers with the longest labels, and a JUNK chunk's
    // header and the mark, so that the region always ends in a JUNK chunk holding the mark.
    const int listBytes = chunkHeaderBytes + 4 + maxTakeMarkers * (chunkHeaderBytes + padded (4 + maxMarkerLabelBytes + 1));
    return cueChunkBytes (maxTakeMarkers) + listBytes + chunkHeaderBytes + regionMarkBytes;
}

juce::String defaultMarkerLabel (int ordinal)
{
    return "Marker " + juce::String (ordinal);
}

juce::String markerLabelRefusal (const juce::String& label)
{
    if ((int) label.getNumBytesAsUTF8() > maxMarkerLabelBytes)
        return "a marker's label is at most " + juce::String (maxMarkerLabelBytes) + " bytes of UTF-8";

    for (auto p = label.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return "a marker's label can't hold a control character (a line break, a tab)";

    return {};
}

juce::MemoryBlock cueRegion (const std::vector<TakeMarker>& markers)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert ((int) markers.size() <= maxTakeMarkers);
    const int total = cueRegionBytes();
    juce::MemoryOutputStream out ((size_t) total);

    if (! markers.empty())
    {
        const auto n = (int) juce::jmin ((int) markers.size(), maxTakeMarkers);
        writeId (out, "cue ");
        out.writeInt (cueChunkBytes (n) - chunkHeaderBytes);
        out.writeInt (n);
        for (int i = 0; i < n; ++i)
        {
            const auto sample = (int) (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffff, markers[(size_t) i].sample);
            out.writeInt (i + 1);   // its id
            out.writeInt (sample);  // its position in the play order: with no playlist, its sample
            writeId (out, "data");
            out.writeInt (0);       // the data chunk's start, and the block's: an uncompressed file's first
            out.writeInt (0);
            out.writeInt (sample);  // its sample in the data chunk
        }

        int listSize = 4;
        for (int i = 0; i < n; ++i)
            listSize += chunkHeaderBytes + padded (lablSize (markers[(size_t) i].label));

        writeId (out, "LIST");
        out.writeInt (listSize);
        writeId (out, "adtl");
        for (int i = 0; i < n; ++i)
        {
            const auto& label = markers[(size_t) i].label;
            const auto size = lablSize (label);
            writeId (out, "labl");
            out.writeInt (size);
            out.writeInt (i + 1);
            out.write (label.toRawUTF8(), label.getNumBytesAsUTF8());
            out.writeByte (0);
            if ((size & 1) != 0)
                out.writeByte (0);
        }
    }

    const auto junk = total - (int) out.getDataSize() - chunkHeaderBytes;
    jassert (junk >= regionMarkBytes);
    writeId (out, "JUNK");
    out.writeInt (junk);
    out.writeRepeatedByte (0, (size_t) juce::jmax (0, junk - regionMarkBytes));
    out.write (regionOpenMark, (size_t) regionMarkBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock closedCueRegion (const juce::MemoryBlock& region)
{
    auto closed = region;
    if (closed.getSize() >= (size_t) regionMarkBytes)
        closed.copyFrom (regionClosedMark, (int) closed.getSize() - regionMarkBytes, (size_t) regionMarkBytes);
    return closed;
}

RegionMark readRegionMark (juce::InputStream& in, const WavLayout& layout)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! layout.lastJunk || layout.lastJunk->size < regionMarkBytes
        || ! in.setPosition (layout.lastJunk->at + layout.lastJunk->size - regionMarkBytes))
        return RegionMark::none;
    char mark[regionMarkBytes] {};
    if (in.read (mark, regionMarkBytes) != regionMarkBytes)
        return RegionMark::none;
    if (std::memcmp (mark, regionOpenMark, (size_t) regionMarkBytes) == 0)
        return RegionMark::open;
    if (std::memcmp (mark, regionClosedMark, (size_t) regionMarkBytes) == 0)
        return RegionMark::closed;
    return RegionMark::none;
}

std::vector<TakeMarker> readCueMarkers (juce::InputStream& in, const WavLayout& layout)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    std::vector<TakeMarker> markers;
    if (! layout.cue || layout.cue->size < 4)
        return markers;

    // The cue points, as many as the chunk holds and at most maxCuePointsRead.
    juce::MemoryBlock cue;
    const auto points = juce::jmin ((juce::int64) maxCuePointsRead, (layout.cue->size - 4) / cuePointBytes);
    if (! in.setPosition (layout.cue->at) || in.readIntoMemoryBlock (cue, 4 + points * cuePointBytes) != (size_t) (4 + points * cuePointBytes))
        return markers;

    const auto* bytes = static_cast<const juce::uint8*> (cue.getData());
    const auto count = juce::jmin ((juce::int64) juce::ByteOrder::littleEndianInt (bytes), points);
    std::vector<juce::uint32> ids;
    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto* point = bytes + 4 + i * cuePointBytes;
        ids.push_back (juce::ByteOrder::littleEndianInt (point));
        markers.push_back ({ (juce::int64) juce::ByteOrder::littleEndianInt (point + 20), {} });
    }

    // Their labels: each labl chunk of the adtl list, by its cue id, from at most
    // maxLabelListBytesRead of it; a chunk cut off ends the walk.
    if (! layout.labels || markers.empty())
        return markers;

    juce::MemoryBlock list;
    const auto listBytes = (size_t) juce::jmin (layout.labels->size, (juce::int64) maxLabelListBytesRead);
    if (! in.setPosition (layout.labels->at) || in.readIntoMemoryBlock (list, (ssize_t) listBytes) != listBytes)
        return markers;

    std::map<juce::uint32, juce::String> labels;
    const auto* l = static_cast<const char*> (list.getData());
    for (size_t at = 4; at + chunkHeaderBytes <= listBytes;)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (l + at + 4);
        const auto body = at + chunkHeaderBytes;
        if (size > listBytes - body)
            break;

        if (juce::ByteOrder::littleEndianInt (l + at) == juce::ByteOrder::littleEndianInt ("labl") && size >= 4)
        {
            const auto* text = l + body + 4;
            const auto end = std::find (text, text + (size - 4), '\0');
            if (juce::CharPointer_UTF8::isValidString (text, (int) (end - text)))
                labels.emplace (juce::ByteOrder::littleEndianInt (l + body), juce::String::fromUTF8 (text, (int) (end - text)));
        }
        at = body + size + (size & 1);
    }

    for (size_t i = 0; i < markers.size(); ++i)
        if (const auto found = labels.find (ids[i]); found != labels.end())
            markers[i].label = found->second;

    return markers;
}
}
