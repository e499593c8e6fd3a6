#pragma once

#include <juce_core/juce_core.h>

// The status of a running take, as the command line prints it on one line. Any thread.
struct TakeProgress
{
    juce::int64 samples = 0;        // recorded per file
    double sampleRate = 0.0;
    juce::int64 bytesWritten = 0;
    juce::int64 freeBytes = 0;
    juce::int64 bytesPerSecond = 0;
    int overflows = 0;
    float peak = 0.0f;              // linear
    juce::int64 clips = 0;
    int timelineEvents = 0;         // inputs disconnected or back, gaps, xruns: shown when any
};

// "00:01:05.5  written 10.0 MB  free 329.6 MB (01:00:00 left)  overflows 0  peak -6.0 dBFS  clips 3"
juce::String progressLine (const TakeProgress& progress);
