#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// What a take's maker says of it, as field recorders let them: its scene, a note, and whether it
// is circled (a good one). Broadcast Wave files carry them in their iXML chunk, where they can be
// changed after the take (engine/IxmlRegion.h). Plain values: any thread.
struct TakeNotes
{
    juce::String scene;
    juce::String note;
    bool circled = false;

    bool operator== (const TakeNotes& other) const
    {
        return scene == other.scene && note == other.note && circled == other.circled;
    }
    bool operator!= (const TakeNotes& other) const { return ! operator== (other); }
};

// The longest scene and note taken, in characters: bound so that the iXML chunk, with every
// character of both escaped as XML may need (up to ten bytes each), fits in the room its files
// keep for two copies of it.
inline constexpr int maxSceneCharacters = 64;
inline constexpr int maxNoteCharacters = 500;

// Why notes can't be taken ("the note is longer than 500 characters", "the scene holds a control
// character"); empty when they can. A note may hold line breaks and tabs, a scene no control
// character at all.
juce::String takeNotesProblem (const TakeNotes& notes);
}
