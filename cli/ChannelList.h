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
