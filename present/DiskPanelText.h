#pragma once

#include <juce_core/juce_core.h>

// The three lines of the disk panel, as the window and the remote page show them.
struct DiskPanelLines
{
    juce::String diskSpace;
    juce::String timeRemaining;
    juce::String spaceOccupied;
};

// freeBytes is what the volume reports (0 when the query failed); bytesOccupied is the
// sample data the take has written so far, already gone from freeBytes.
DiskPanelLines diskPanelLines (juce::int64 freeBytes, juce::int64 bytesOccupied,
                               float sampleRate, int bitDepth, int numChannels);
