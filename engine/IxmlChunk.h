#pragma once

#include <juce_core/juce_core.h>
#include <optional>

#include "engine/TakeNotes.h"

namespace engine
{
// The iXML chunk a track file carries when its channel has a name, and every Broadcast Wave file:
// the form field recorders give each mono file of a take, which the common audio editors read to
// name the track. A Broadcast Wave file's chunk also holds, in an element of this program's own
// (<UTC_OFFSET>, which other readers pass over), the offset from UTC of the local time its bext
// start is given in; and what DAWs read to take a take's mono files in as one group: the take's
// file set (one FAMILY_UID for all its files, the file's index among them), its scene, number,
// note and circle, and its start as iXML's SPEED block states it. Plain functions: any thread
// but the audio thread.

// What a track file's iXML chunk says. Fields left empty (or 0) are left out of the chunk.
struct IxmlFields
{
    juce::String project;     // the take's name
    juce::String trackName;   // the channel's name ("Kick")
    int channel = 0;          // 1-based: the file's number, the input it came from
    std::optional<int> utcOffsetSeconds = std::nullopt;   // local time less UTC at the file's start ("+01:00" in the chunk)

    // A Broadcast Wave take's (all left out while familyUid is empty): its file set (FILE_SET),
    // number (TAKE, left out while 0) and notes (SCENE, NOTE, CIRCLED: always there).
    juce::String familyUid = {};   // the same in every file of the take
    int totalFiles = 0;
    int fileSetIndex = 0;     // 1-based
    int take = 0;
    TakeNotes notes = {};

    // Its start in the SPEED block (left out without it): samples since local midnight at the
    // file's rate, as the bext chunk's TimeReference, and the file's rate and depth.
    std::optional<juce::int64> timestampSamples = std::nullopt;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

// The chunk's XML document (escaped as XML needs), on one line.
juce::String ixmlDocument (const IxmlFields& fields);

// The whole chunk as it goes into a WAV header: "iXML", its size and the document in UTF-8, made
// of an even length by a space after it when it would be odd (no pad byte).
juce::MemoryBlock ixmlChunk (const IxmlFields& fields);

// What an iXML document says of its first track (its name and channel index), of its project,
// file set, take, notes and start; nothing when the text is no iXML document.
std::optional<IxmlFields> parseIxml (const juce::String& document);

// iXML chunks larger than this are not read.
inline constexpr juce::int64 maxIxmlBytes = 64 * 1024;

struct WavLayout;

// The text of the iXML chunk of a WAV file (RIFF or RF64), its chunks walked from the stream's
// start by the bounded chunk reader (engine/WavChunks.h) or as already walked; nothing when it
// has none, one past maxIxmlBytes, or one that is not UTF-8.
std::optional<juce::String> readIxmlText (juce::InputStream& wav);
std::optional<juce::String> readIxmlText (juce::InputStream& wav, const WavLayout& layout);
}
