/*
 * Checks the three lines of text about disk use against a table of byte counts and recording
 * formats. Each row goes through diskPanelLines once, and its three results are compared as exact
 * text, so digits, unit and the "..." fallback all count.
 */
#include <gtest/gtest.h>

#include "present/DiskPanelText.h"

namespace
{
    constexpr juce::int64 MiB = 1024 * 1024;
    // The 64-bit type keeps products such as 100 * GiB from overflowing an int.
    constexpr juce::int64 GiB = 1024 * MiB;
}

TEST (DiskPanelText, LinesForFreeSpaceFormatAndChannels)
{
    struct Case
    {
        // Both in bytes; the expected time follows from free alone.
        juce::int64 free, occupied;
        float rate;
        int bits, channels;
        const char *disk, *time, *occupiedText;
    };
    // Time is free bytes over rate * bytes per sample * channels: 10 GiB / (48000 * 2 * 2) is
    // about 55924 s, or 15.53 hours. Units change at exactly 60 s and 3600 s: 5760000 / 96000 = 60
    // reads as minutes, 5712000 / 96000 = 59.5 still as seconds.
    const Case cases[] = {
        { 10 * GiB, 0, 48000, 16, 2, "Disk space: 10240.00 Mb", "Time remaining (rec): 15.53 Hours", "Space occupied: 0.00 Mb" },
        { 500 * MiB, 0, 44100, 24, 8, "Disk space: 500.00 Mb", "Time remaining (rec): 8.26 Min", "Space occupied: 0.00 Mb" },
        { 500 * MiB, 0, 44100, 24, 0, "Disk space: 500.00 Mb", "Time remaining (rec): ...", "Space occupied: 0.00 Mb" },
        { 5760000, 0, 48000, 16, 1, "Disk space: 5.49 Mb", "Time remaining (rec): 1.00 Min", "Space occupied: 0.00 Mb" },
        { 345600000, 0, 48000, 16, 1, "Disk space: 329.59 Mb", "Time remaining (rec): 1.00 Hours", "Space occupied: 0.00 Mb" },
        { 5712000, 0, 48000, 16, 1, "Disk space: 5.45 Mb", "Time remaining (rec): 59.5 Sec", "Space occupied: 0.00 Mb" },
        { 0, 0, 48000, 16, 1, "Disk space: ", "Time remaining (rec): 0 Sec", "Space occupied: 0.00 Mb" },   // failed query
        { GiB, 0, 0, 16, 4, "Disk space: 1024.00 Mb", "Time remaining (rec): ...", "Space occupied: 0.00 Mb" },  // no rate
        // The take's bytes are already gone from the free space: they do not count twice, also
        // after a take that used more than half of it.
        { 2880000, 3 * MiB, 48000, 16, 1, "Disk space: 2.75 Mb", "Time remaining (rec): 30 Sec", "Space occupied: 3.00 Mb" },
        { GiB, 3 * GiB, 48000, 16, 1, "Disk space: 1024.00 Mb", "Time remaining (rec): 3.11 Hours", "Space occupied: 3072.00 Mb" },
        // Past 16 GiB a float count would stall; the occupied figure stays exact.
        { 100 * GiB, 16 * GiB + 3 * MiB, 48000, 24, 64, "Disk space: 102400.00 Mb", "Time remaining (rec): 3.24 Hours", "Space occupied: 16387.00 Mb" },
    };

    for (const auto& c : cases)
    {
        const auto lines = diskPanelLines (c.free, c.occupied, c.rate, c.bits, c.channels);
        // EXPECT, not ASSERT, so a mismatch still lets the later rows run.
        EXPECT_EQ (lines.diskSpace, juce::String (c.disk));
        EXPECT_EQ (lines.timeRemaining, juce::String (c.time));
        EXPECT_EQ (lines.spaceOccupied, juce::String (c.occupiedText));
    }
}
