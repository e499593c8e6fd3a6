/*
 * Pins the exact wording of the status line by altering one TakeProgress in steps, so later checks
 * keep the fields set earlier.
 */
#include <gtest/gtest.h>

#include <limits>

#include "present/ProgressLine.h"

TEST (ProgressLine, TheStatusLineSaysTimeDataSpaceOverflowsAndPeak)
{
    TakeProgress p;
    p.samples = 48000 * 65 + 24000;
    p.sampleRate = 48000.0;
    p.bytesWritten = 10 * 1048576;
    // 345,600,000 bytes: 329.6 MB at 1048576 bytes each, and one hour at 96000 bytes a second.
    p.freeBytes = 3600LL * 96000;
    p.bytesPerSecond = 96000;
    p.overflows = 0;
    p.peak = 0.5f;
    p.clips = 3;
    EXPECT_EQ (progressLine (p),
               "00:01:05.5  written 10.0 MB  free 329.6 MB (01:00:00 left)  overflows 0  peak -6.0 dBFS  clips 3");

    // About -0.0001 dB: it rounds to zero and must show no minus sign.
    p.peak = 0.99999f;
    EXPECT_TRUE (progressLine (p).contains ("  peak 0.0 dBFS  ")) << progressLine (p);

    // Past full scale (a float take's samples): with its sign, an infinite sample as +inf.
    p.peak = 2.5f;
    EXPECT_TRUE (progressLine (p).contains ("  peak +8.0 dBFS  ")) << progressLine (p);
    p.peak = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (progressLine (p).contains ("  peak +inf dBFS  ")) << progressLine (p);

    p.peak = 0.0f;
    // A zero rate gives no time left, so the bracketed part is dropped.
    p.bytesPerSecond = 0;
    EXPECT_TRUE (progressLine (p).endsWith ("free 329.6 MB  overflows 0  peak -inf dBFS  clips 3"));
}
