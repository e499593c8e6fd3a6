#pragma once

#include <juce_core/juce_core.h>
#include <optional>

#include "engine/IxmlChunk.h"
#include "engine/IxmlRegion.h"

namespace engine
{
// The notes of a closed take's files, changed in place: each Broadcast Wave track file keeps room
// for its iXML chunk (engine/IxmlRegion.h), whose document gets the new scene, note and circle,
// everything else in it as it was. Only for files no one writes: the take's writer changes those
// of a take still recording (Recorder::setTakeNotes). Plain file work: any thread but the audio
// thread (serve's message thread, never the disk thread's files).

// What a change of one file's notes writes, and where.
struct TakeFileNotesChange
{
    IxmlRegionPlace place;
    IxmlFields fields;        // as the file says, with the new notes
    juce::String document;    // of those fields
};

// Reads the file (with the bounded chunk reader) and makes its change: nothing, with the reason
// in `problem`, when it is no WAV file, has no iXML region ("it has no room for notes: it was made
// without --bwf") or the new document would not fit.
std::optional<TakeFileNotesChange> prepareNotesChange (const juce::File& file, const TakeNotes& notes, juce::String& problem);

// The change made in the file: an error with the reason when it could not be (the file then holds
// its old notes or the new).
juce::Result changeTakeFileNotes (const juce::File& file, const TakeNotes& notes);
}
