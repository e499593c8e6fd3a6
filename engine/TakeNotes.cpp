/*
 * Checks a take's scene and then its note against their length and character limits, giving the
 * first problem found as a phrase and an empty string when both pass.
 */
#include "engine/TakeNotes.h"

namespace engine
{
namespace
{
    juce::String problemOf (const juce::String& what, const juce::String& text, int maxCharacters, bool lineBreaks)
    {
        if (text.length() > maxCharacters)
            return "the " + what + " is longer than " + juce::String (maxCharacters) + " characters";

        // 0x7f (delete) lies outside the range below 0x20, so it has a test of its own and is
        // refused even where line breaks are allowed.
        for (auto c : text)
            if ((c < 0x20 && ! (lineBreaks && (c == '\n' || c == '\r' || c == '\t'))) || c == 0x7f)
                return "the " + what + " holds a control character";

        return {};
    }
}

juce::String takeNotesProblem (const TakeNotes& notes)
{
    const auto scene = problemOf ("scene", notes.scene, maxSceneCharacters, false);
    return scene.isNotEmpty() ? scene : problemOf ("note", notes.note, maxNoteCharacters, true);
}
}
