#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "bench/Ramp.h"
#include "bench/RampCheck.h"

// One step of the ceiling: a take of so many channels on the paced device, recorded to a folder,
// read back and checked, with what it cost the process, the memory and the disk.
namespace ceiling
{
    // What a channel's ring holds, in bytes.
    double ringBytesPerChannel();

    // What a take should cost per channel: its ring and its file's stream buffer (8 KiB, see
    // TakeFileWriter), and its share of the take's two chunk buffers of a ring's size (the
    // converted samples and a chunk of silence, see Take).
    double theoreticalBytesPerChannel (int channels);

    // What a step found and what it cost.
    struct Step
    {
        int channels = 0;
        double seconds = 0.0;
        bool started = false;
        bool clean = false;
        Check check;
        int overflows = 0;
        int halts = 0;
        int timelineEvents = 0;
        std::int64_t expectedFrames = 0;
        double cpuPerSecond = 0.0;            // the process, take start to files closed, per second recorded
        double diskThreadPerSecond = 0.0;
        double diskThreadIoPerSecond = -1.0;  // its wait for block I/O; -1: not accounted by the kernel
        double deviceThreadPerSecond = 0.0;   // the bench's own device thread: the signal and the callback
        double callbackPerSecond = 0.0;       // the callback alone (its time summed)
        double enginePerSecond = 0.0;         // the process less the device thread's making of the signal
        double callbackMaxMs = 0.0, callbackMedianMs = 0.0, callbackP99Ms = 0.0, latestBlockMs = 0.0;
        int blocksMeasured = 0;
        int lateBlocks = 0;                   // that started a period or more after their deadline
        bool realtime = false;                // the device thread ran at a real-time priority
        double periodMs = blockFrames / rate * 1000.0;
        juce::int64 rssBeforeKb = 0, rssTakeKb = 0, peakRssKb = 0;
        double takeKbPerChannel = 0.0;
        double ringKbPerChannel = ringBytesPerChannel() / 1024.0;
        double theoreticalKbPerChannel = 0.0;
        double closeSeconds = 0.0;            // stop() until the closed event
        bool keptUp = false;                  // the disk thread kept up with the take
        double checkSeconds = 0.0;
        double writeBytesPerSecond = 0.0;     // what the take asks of the disk
        double ddBytesPerSecond = 0.0;
        std::vector<std::pair<double, juce::int64>> rssOverTime;   // seconds into the take, RSS kB
    };

    // Records `channels` channels for `seconds` into `folder`, checks the files and removes them.
    // Every `printEvery` seconds (none when nought) the take's memory is printed and kept in
    // rssOverTime; with `measureDisk` dd then writes as many bytes to the folder.
    Step runTake (const juce::File& folder, int channels, double seconds, double printEvery, bool measureDisk);
}
