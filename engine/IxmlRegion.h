#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace engine
{
// The room a Broadcast Wave track file keeps before its audio for its iXML chunk, so that the
// take's notes can be changed in place, after the take or during it, without the file ever being
// unreadable: a write cut off anywhere leaves the old chunk or the new one.
//
// The region holds two copies of the chunk, of a fixed size each, only one of which the chunks'
// walk reaches; what it reaches is told by one byte (the selector, in the size of the JUNK chunk
// the region begins with):
//
//     JUNK(8: our mark) | iXML copy 0 | JUNK(over copy 1 and the end) | iXML copy 1 | JUNK(8)
//     walk with copy 0: JUNK, iXML 0, JUNK;   with copy 1: JUNK (over copy 0), iXML 1, JUNK
//
// A change writes the new document into the copy the walk passes over (it lies inside a JUNK
// chunk), makes sure it is on the disk, then writes the selector: a single byte, which no cut can
// leave half written. The copies' chunk headers never change. The document is padded with spaces,
// which XML allows after its root, to the copy's fixed size. Written by hand: the framework's WAV
// writer has no room of this kind. Plain code: any thread but the audio thread.

inline constexpr int ixmlCopyBytes = 8176;   // the room for the document in each copy
inline constexpr int ixmlRegionBytes = 16 + (8 + ixmlCopyBytes) + 8 + (8 + ixmlCopyBytes) + 16;

// The whole region with `document` in copy 0, the one the walk reaches; empty when the document,
// in UTF-8, does not fit in a copy.
juce::MemoryBlock ixmlRegion (const juce::String& document);
bool fitsIxmlRegion (const juce::String& document);

// Where a region lies, and which copy the walk reaches now.
struct IxmlRegionPlace
{
    juce::int64 at = 0;   // the region's first byte in its file (or header)
    int copy = 0;
};

// The region whose iXML chunk is the one at `ixmlAt` (its first byte of text, as the bounded chunk
// reader gives it) in `in`, if that chunk is a copy of a region: two reads of 16 bytes.
std::optional<IxmlRegionPlace> findIxmlRegion (juce::InputStream& in, juce::int64 ixmlAt, juce::int64 ixmlSize);

// The writes of a change, as a file (or a test standing in for one) takes them.
class IxmlRegionTarget
{
public:
    virtual ~IxmlRegionTarget() = default;
    virtual bool writeAt (juce::int64 position, const void* data, size_t numBytes) = 0;
    virtual bool sync() = 0;
};

// One change of the region at `place`: `document` into the copy the walk passes over, a sync,
// the selector, a sync. `place.copy` is then the new copy. False when a write or a sync failed
// (the file then holds the old document or the new) or the document does not fit.
bool changeIxmlRegion (IxmlRegionTarget& target, IxmlRegionPlace& place, const juce::String& document);

// The same change made to a header in memory that holds the region at `place.at`.
void changeIxmlRegionIn (juce::MemoryBlock& header, IxmlRegionPlace& place, const juce::String& document);
}
