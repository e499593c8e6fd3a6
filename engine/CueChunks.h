#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace engine
{
struct WavLayout;

// A take's markers as its files carry them: RIFF cue points, each with its label, in a `cue `
// chunk and a `LIST` chunk of type `adtl` holding a `labl` chunk per point, as the common audio
// editors and libsndfile read them. Each file keeps a region of fixed size for them last before
// its data chunk, reserved when the file is made: the disk thread lays them out in it again at
// a header rewrite, the rest of the region a JUNK chunk that every reader passes over.
// Plain functions: any thread but the audio thread.

// One marker: the sample of the take's files it stands at (pre-roll counted) and its label.
struct TakeMarker
{
    juce::int64 sample = 0;
    juce::String label;

    bool operator== (const TakeMarker& other) const { return sample == other.sample && label == other.label; }
};

// A take holds at most this many markers, each label at most this many bytes of UTF-8: the region
// every file keeps for them is sized for so many of the longest (about 13 KB a file).
inline constexpr int maxTakeMarkers = 128;
inline constexpr int maxMarkerLabelBytes = 63;

// The bytes every file keeps for its markers (a whole number of chunks).
int cueRegionBytes();

// The region's last bytes (its JUNK chunk's last, which every reader passes over) tell whether its
// file was closed: regionOpenMark while its take runs, regionClosedMark once the file is closed
// (closedCueRegion), so that a file cut off just after a header rewrite, whose header then
// counts all it holds, still tells it was never closed. Files made before the mark hold zeros there.
inline constexpr int regionMarkBytes = 8;
inline constexpr char regionOpenMark[regionMarkBytes + 1] = "take run";
inline constexpr char regionClosedMark[regionMarkBytes + 1] = "take end";
enum class RegionMark
{
    none,     // no region, or no mark in it (a file made before it, another program's)
    open,     // its take was still running when the header was last written
    closed    // its file was closed
};

// The label a marker without one of its own gets: "Marker 3" for the third of its take.
juce::String defaultMarkerLabel (int ordinal);

// Why a label can't be a marker's ("" when it can): too long, or holding a control character.
juce::String markerLabelRefusal (const juce::String& label);

// The region for these markers (at most maxTakeMarkers, each label accepted by markerLabelRefusal):
// cueRegionBytes() long, with the `cue ` and `LIST`/`adtl` chunks first when there are markers
// (cue point i has the id i + 1, both its position and its sample offset in the data chunk are
// its sample), then a JUNK chunk to its end. Without markers it is JUNK only.
juce::MemoryBlock cueRegion (const std::vector<TakeMarker>& markers);

// The same region with regionClosedMark in place of regionOpenMark, for the header a file is closed with.
juce::MemoryBlock closedCueRegion (const juce::MemoryBlock& region);

// Foreign files can hold many: at most this many cue points are read, and labels from this much
// of an adtl list.
inline constexpr int maxCuePointsRead = 1024;
inline constexpr int maxLabelListBytesRead = 256 * 1024;

// A WAV file's markers as its `cue ` chunk and `LIST`/`adtl` labels (engine/WavChunks walks
// them) give them, in the cue chunk's order, each with the text of the `labl` of its id ("" for
// none). Empty when the file has no cue chunk or it can't be read.
std::vector<TakeMarker> readCueMarkers (juce::InputStream& in, const WavLayout& layout);

// The mark at the end of the file's last JUNK chunk before its audio (WavLayout::lastJunk).
RegionMark readRegionMark (juce::InputStream& in, const WavLayout& layout);
}
