#pragma once

#include <juce_core/juce_core.h>

// Which names a channel may have, for the engine that writes them into its files and for the
// settings that keep them. Plain: any thread.

// A channel's name, written into its files' metadata (the file names stay as they are): at most
// this many characters.
inline constexpr int maxTrackNameLength = 64;

// Why a channel's name is refused (it holds a control character, or is too long); empty when it
// is accepted. An empty name is accepted: the channel has none.
juce::String trackNameRefusal (const juce::String& name);
