#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <utility>
#include <vector>

// The JSON bodies of the API's changes, read before anything changes: how deeply they nest, their
// escaped surrogate pairs joined, and the channel lists and names they carry, each with the
// reason when it is refused. Any thread.
namespace remote
{
    // How deeply a JSON text nests (outside its strings): the framework's parser recurses
    // once per level, so a body nesting thousands deep is refused before it is parsed.
    int jsonDepth (const juce::String& text);

    // The body with each escaped surrogate pair of its strings ("\\ud83c\\udfb8", which JSON encoders
    // write for a character past U+FFFF) as the character itself, or nothing, with the reason, when
    // one half of a pair comes alone. The framework's parser, which reads the body, reads each \\u
    // escape on its own and would make each half a character of its own (no text); this walk,
    // once over the body, joins them first. Every other escape is left to the parser.
    std::optional<juce::String> joinSurrogatePairs (const juce::String& text, juce::String& refusal);

    // A list of 1-based channel numbers, or an error.
    bool readChannels (const juce::var& value, std::vector<int>& channels, juce::String& problem);

    // {"scene": "12A", "note": "...", "circled": true}: each of them, when given (a text, a text,
    // true or false), or an error.
    bool readNotesChange (const juce::DynamicObject& body, std::optional<juce::String>& scene, std::optional<juce::String>& note,
                          std::optional<bool>& circled, juce::String& problem);

    // {"1": "Kick", "4": "Vox 1"}: channel numbers (counted from 1) and their names, "" for none.
    bool readNames (const juce::var& value, std::vector<std::pair<int, juce::String>>& names, juce::String& problem);
}
