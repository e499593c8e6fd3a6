#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace cli
{
    // "1-8,12" or "all" (1-based, ascending, no repeats) as 0-based channels of a device with
    // numInputs inputs; nothing, with the reason, when the text is not such a list or names a
    // channel the device does not have. Any thread.
    std::optional<std::vector<int>> parseChannels (const juce::String& text, int numInputs, juce::String& error);
}

namespace cli
{
    // Names given in the order of the chosen channels (0-based, as parseChannels gives them) as
    // names by 0-based input; nothing, with the reason, when there are more names than channels.
    // Any thread.
    std::optional<std::vector<juce::String>> trackNamesForChannels (const std::vector<juce::String>& names, const std::vector<int>& channels,
                                                                    juce::String& error);
}
