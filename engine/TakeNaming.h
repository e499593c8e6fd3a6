#pragma once

#include <juce_core/juce_core.h>

// The take's folder name: the prefix, or "Track" when it is empty.
juce::String takePrefix (const juce::String& prefixText);

// File name of channel index j (0-based): prefix + two-digit 1-based number + ".wav".
juce::String takeFileName (const juce::String& prefix, int channelIndex);

// True when the prefix names a single folder inside the destination folder: no path
// separators, not "." or "..", and no control characters. A prefix from a hand-edited
// settings file is not filtered by the prefix editor, so the take checks it.
bool isSafeTakePrefix (const juce::String& prefix);
