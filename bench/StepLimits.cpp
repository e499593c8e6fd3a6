/*
 * Estimates what would run out first if a step's channels were doubled. Each resource gets a
 * headroom, what there is divided by what twice the channels would need, so a value below 1 means
 * it would not fit. Memory is always listed, from what is available at the call; the others only
 * when their measurement is above zero.
 */
#include "bench/StepLimits.h"

#include <algorithm>

#include "bench/Measurements.h"
#include "bench/Ramp.h"

namespace ceiling
{
    std::vector<Limit> limitsOfNext (const Step& s, int cores)
    {
        const int next = s.channels * 2;
        std::vector<Limit> limits;
        const double needKb = next * s.ringKbPerChannel;
        const double haveKb = (double) availableKb();
        limits.push_back ({ "memory", haveKb / needKb,
                            juce::String (next) + " channels' rings need " + juce::String (needKb / 1048576.0, 2) + " GiB, "
                                + juce::String (haveKb / 1048576.0, 2) + " GiB available" });
        if (s.ddBytesPerSecond > 0.0)
        {
            // For example, 128 channels need 128 x 48000 x 3 = 18.4 MB/s.
            const double need = next * rate * bytesPerSample;
            limits.push_back ({ "disk write rate", s.ddBytesPerSecond / need,
                                "needs " + juce::String (need / 1.0e6, 0) + " MB/s, dd wrote " + juce::String (s.ddBytesPerSecond / 1.0e6, 0) + " MB/s" });
        }
        // One thread drains every ring: its time on the processor and, where the kernel tells it,
        // its wait for the disk (syncs, writeback) both count against the second it has.
        const double busy = s.diskThreadPerSecond + std::max (0.0, s.diskThreadIoPerSecond);
        // A negative I/O figure means the wait is unknown: it counts as nought and the name says
        // CPU only. Busy for 0.25 s/s, the thread has a headroom of 1 / 0.5 = 2.
        if (busy > 0.0)
            limits.push_back ({ s.diskThreadIoPerSecond >= 0.0 ? "the disk thread's time (CPU and waiting for the disk)" : "disk thread CPU",
                                1.0 / (2.0 * busy),
                                "the disk thread was busy " + juce::String (busy, 3) + " s/s, twice that is " + juce::String (2.0 * busy, 3) });
        // Each core gives one second per second: 2 s/s on 8 cores leaves 8 / 4 = 2.
        if (s.cpuPerSecond > 0.0)
            limits.push_back ({ "the machine's CPU", cores / (2.0 * s.cpuPerSecond),
                                "the process took " + juce::String (s.cpuPerSecond, 3) + " s/s of " + juce::String (cores) + " cores" });
        // Taken from the slowest block, since each has to finish within its own period.
        if (s.callbackMaxMs > 0.0)
            limits.push_back ({ "audio callback time", s.periodMs / (2.0 * s.callbackMaxMs),
                                "its slowest block took " + juce::String (s.callbackMaxMs, 2) + " ms of " + juce::String (s.periodMs, 2) });
        std::sort (limits.begin(), limits.end(), [] (const Limit& a, const Limit& b) { return a.headroom < b.headroom; });
        return limits;
    }
}
