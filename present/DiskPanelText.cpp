/*
 * Builds the disk panel's three captions from the free space, the take's size and the recording
 * format. The format gives a byte rate, and free space divided by that rate gives the time left.
 */
#include "present/DiskPanelText.h"

#include "util/AudioBytes.h"
#include "present/SizeText.h"

namespace
{
    constexpr float perMebibyte = (1.0f / 1024.0f) * (1.0f / 1024.0f);

    juce::String remainingTimeText (float seconds)
    {
        // The unit grows with the span: 45 s stays in seconds, 90 s reads "1.50 Min" and 5400 s
        // reads "1.50 Hours".
        if (seconds < 60.0f)
            return juce::String (seconds) + " Sec";

        if (seconds < 3600.0f)
            return juce::String ((double) (seconds / 60.0f), 2) + " Min";

        return juce::String ((double) (seconds / 3600.0f), 2) + " Hours";
    }
}

DiskPanelLines diskPanelLines (juce::int64 freeBytes, juce::int64 bytesOccupied,
                               float sampleRate, int bitDepth, int numChannels)
{
    DiskPanelLines lines;

    const auto bytesPerSecond = (float) audioBytesPerSecond (sampleRate, bitDepth, numChannels);

    lines.diskSpace = "Disk space: ";
    // Zero stands for a failed query, so the caption then stays without a figure.
    if (freeBytes != 0)
        lines.diskSpace << juce::String ((double) ((float) freeBytes * perMebibyte), 2) << " Mb";

    lines.timeRemaining = "Time remaining (rec): ";
    // Without a positive byte rate, as with no channel ticked, there is nothing to divide by.
    if (bytesPerSecond > 0.0f)
        lines.timeRemaining << remainingTimeText ((float) freeBytes / bytesPerSecond);   // the free space already excludes the take
    else
        lines.timeRemaining << "...";

    lines.spaceOccupied = "Space occupied: " + megabytesText (bytesOccupied, 2, "Mb");
    return lines;
}
