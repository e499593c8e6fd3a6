/*
 * Checks a channel name for control characters, then for surrogates and noncharacters, then for
 * length, and returns the first problem found as text.
 */
#include "util/TrackName.h"

juce::String trackNameRefusal (const juce::String& name)
{
    const auto shown = "\"" + name + "\"";
    for (auto c : name)
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return "the name " + shown.replaceCharacters ("\t\r\n", "   ") + " holds a control character";

    for (auto c : name)
        if ((c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff)
            return "a name holds a character that is no text (U+" + juce::String::toHexString ((int) c).toUpperCase() + ")";

    // Counted in characters, not bytes: 64 pass, 65 are refused.
    if (name.length() > maxTrackNameLength)
        return "the name " + shown + " is longer than " + juce::String (maxTrackNameLength) + " characters";

    return {};
}
