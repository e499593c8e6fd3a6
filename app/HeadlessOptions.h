#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// The plain parts of the command-line recorder: reading its arguments and writing its status.

namespace headless
{
    // Exit statuses.
    enum Status
    {
        ok = 0,
        usageError = 2,
        deviceError = 3,
        fileError = 4,
        takeFailed = 5
    };

    // "1-8,12" or "all" (1-based, ascending, no repeats) as 0-based channels of a device with
    // numInputs inputs; nothing, with the reason, when the text is not such a list or names a
    // channel the device does not have.
    std::optional<std::vector<int>> parseChannels (const juce::String& text, int numInputs, juce::String& error);

    // The device a --device text names among "Type - Name" entries: the whole entry, the name
    // alone, or a part of either (any case) that matches exactly one entry. Returns its index, or
    // -1 with the candidates (none, or several).
    int findDevice (const juce::StringArray& devices, const juce::String& query, juce::StringArray& candidates);

    // The status of a running take, as one line.
    struct Progress
    {
        juce::int64 samples = 0;        // recorded per file
        double sampleRate = 0.0;
        juce::int64 bytesWritten = 0;
        juce::int64 freeBytes = 0;
        juce::int64 bytesPerSecond = 0;
        int overflows = 0;
        float peak = 0.0f;              // linear
        juce::int64 clips = 0;
    };

    juce::String progressLine (const Progress& progress);
}
