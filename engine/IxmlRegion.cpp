/*
 * Builds, finds and rewrites a fixed-size header region that holds an iXML document twice, with
 * one byte deciding which copy a chunk walk reaches. A new region starts on copy 0. To change one
 * later, its place is first recovered from the position of the iXML chunk the walk found; each
 * change then fills the other copy and flips the byte. The file and in-memory changes share the
 * same padding and offsets, and both update the caller's place so that the next change goes to the
 * other copy.
 */
#include "engine/IxmlRegion.h"

#include <cstring>

#include "engine/ThreadRole.h"

namespace engine
{
namespace
{
    constexpr char mark[8] = { 'B', 'R', 'V', 'L', 'i', 'X', 'M', 'L' };   // the first JUNK chunk's body

    // Offsets within the region.
    constexpr int copyChunk = 8 + ixmlCopyBytes;
    // With 8176 bytes per copy these are 16 and 8208, so the first chunk's size is 8 or 8200
    // (0x2008).
    constexpr juce::int64 copyHeaderAt[2] = { 16, 16 + copyChunk + 8 };
    // Chunk sizes are little-endian, so byte 5 holds bits 8 to 15 of the size: 0x00 selects copy
    // 0, 0x20 copy 1.
    constexpr juce::int64 selectorAt = 5;
    constexpr juce::uint32 lastChunk = 16;   // a JUNK chunk of 8 bytes: the framework's reader stops at an empty chunk   // the second byte of the first chunk's size

    // The first chunk's size for each copy: its mark alone, or its mark and everything up to copy 1.
    // The two differ in the selector's byte alone.
    constexpr juce::uint32 firstSize[2] = { 8, (juce::uint32) (copyHeaderAt[1] - 8) };
    static_assert ((firstSize[0] ^ firstSize[1]) == 0x2000u, "the copies are told apart by one byte");

    juce::uint8 selectorFor (int copy) { return (juce::uint8) (firstSize[copy] >> 8); }

    void putChunkHeader (char* at, const char* id, juce::uint32 size)
    {
        std::memcpy (at, id, 4);
        const auto le = juce::ByteOrder::swapIfBigEndian (size);
        std::memcpy (at + 4, &le, 4);
    }

    // The document padded with spaces to a copy's size; empty when it does not fit.
    juce::MemoryBlock copyText (const juce::String& document)
    {
        // The limit is in UTF-8 bytes, not characters. An empty document still gives a full block
        // of spaces, so an empty result only ever means "too long".
        const auto bytes = document.getNumBytesAsUTF8();
        if (bytes > (size_t) ixmlCopyBytes)
            return {};

        juce::MemoryBlock text ((size_t) ixmlCopyBytes);
        std::memset (text.getData(), ' ', text.getSize());
        std::memcpy (text.getData(), document.toRawUTF8(), bytes);
        return text;
    }
}

bool fitsIxmlRegion (const juce::String& document)
{
    return document.getNumBytesAsUTF8() <= (size_t) ixmlCopyBytes;
}

juce::MemoryBlock ixmlRegion (const juce::String& document)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto text = copyText (document);
    if (text.isEmpty())
        return {};

    juce::MemoryBlock region ((size_t) ixmlRegionBytes, true);
    auto* r = static_cast<char*> (region.getData());
    putChunkHeader (r, "JUNK", firstSize[0]);
    std::memcpy (r + 8, mark, sizeof (mark));
    putChunkHeader (r + copyHeaderAt[0], "iXML", (juce::uint32) ixmlCopyBytes);
    std::memcpy (r + copyHeaderAt[0] + 8, text.getData(), text.getSize());
    // Its body runs from 8208 to 16408, the region's end, so a walk that came through copy 0 lands
    // exactly on what follows the region.
    putChunkHeader (r + copyHeaderAt[0] + copyChunk, "JUNK", (juce::uint32) (copyChunk + lastChunk));
    putChunkHeader (r + copyHeaderAt[1], "iXML", (juce::uint32) ixmlCopyBytes);
    std::memset (r + copyHeaderAt[1] + 8, ' ', (size_t) ixmlCopyBytes);
    putChunkHeader (r + copyHeaderAt[1] + copyChunk, "JUNK", lastChunk - 8);
    return region;
}

std::optional<IxmlRegionPlace> findIxmlRegion (juce::InputStream& in, juce::int64 ixmlAt, juce::int64 ixmlSize)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (ixmlSize != ixmlCopyBytes)
        return std::nullopt;

    for (int copy : { 0, 1 })
    {
        // Steps back from the text over its 8-byte chunk header and the copy's offset. A start
        // below 12 would overlap the RIFF header.
        const auto at = ixmlAt - 8 - copyHeaderAt[copy];
        char first[16] {};
        if (at < 12 || ! in.setPosition (at) || in.read (first, 16) != 16)
            continue;

        // The size must be the one that leads to this very copy, so the copy returned agrees with
        // the selector in the file.
        if (std::memcmp (first, "JUNK", 4) == 0 && juce::ByteOrder::littleEndianInt (first + 4) == firstSize[copy]
            && std::memcmp (first + 8, mark, sizeof (mark)) == 0)
            return IxmlRegionPlace { at, copy };
    }
    return std::nullopt;
}

bool changeIxmlRegion (IxmlRegionTarget& target, IxmlRegionPlace& place, const juce::String& document)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto text = copyText (document);
    if (text.isEmpty())
        return false;

    const int next = 1 - place.copy;
    const auto selector = selectorFor (next);
    // The first sync must come before the selector's write: otherwise the selector could reach the
    // disk first and lead the walk to a half-written document.
    if (! target.writeAt (place.at + copyHeaderAt[next] + 8, text.getData(), text.getSize()) || ! target.sync()
        || ! target.writeAt (place.at + selectorAt, &selector, 1) || ! target.sync())
        return false;

    place.copy = next;
    return true;
}

void changeIxmlRegionIn (juce::MemoryBlock& header, IxmlRegionPlace& place, const juce::String& document)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto text = copyText (document);
    if (text.isEmpty() || place.at + ixmlRegionBytes > (juce::int64) header.getSize())
        return;

    const int next = 1 - place.copy;
    auto* r = static_cast<char*> (header.getData()) + place.at;
    std::memcpy (r + copyHeaderAt[next] + 8, text.getData(), text.getSize());
    r[selectorAt] = (char) selectorFor (next);
    place.copy = next;
}
}
