#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include <juce_core/juce_core.h>

// What the bench reads of the process and the machine: CPU seconds of the process and of each of
// its threads, memory from /proc, the disk's own write rate, and the figures made of them.
namespace ceiling
{
    // user + system seconds of the process so far
    double processCpu();

    // CPU seconds per thread name (threads of one name summed), and the seconds they waited for
    // the disk under the name with " I/O" after it.
    std::map<juce::String, double> threadCpu();

    // Whether the kernel accounts each thread's wait for block I/O (sysctl kernel.task_delayacct=1).
    bool blockIoAccounted();

    juce::int64 rssKb();
    juce::int64 peakRssKb();
    juce::int64 availableKb();

    // The peak RSS counts from now on (the kernel resets VmHWM on "5").
    void resetPeakRss();

    double secondsSince (std::chrono::steady_clock::time_point start);

    // dd writes the same number of bytes to the same folder and syncs them before it ends.
    double ddBytesPerSecond (const juce::File& folder, std::int64_t bytes);

    // The value at fraction q of the sorted values (nought when there are none).
    double percentile (std::vector<double> values, double q);
}
