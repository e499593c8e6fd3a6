#include "engine/JackInputDevice.h"

#include <cmath>
#include <limits>

#include "engine/BroadcastWave.h"

namespace engine
{
// The JACK input device's times: the wall-clock time of each block's first sample, and the
// capture latencies it waits for as it opens, which move that time back. Part of JackInputDevice
// (declared in JackInputDevice.h), apart from its connections and its callbacks.

namespace
{
    constexpr int latencyWaitMs = 500;   // for new connections' capture latencies to reach our ports
}

void JackInputDevice::waitForCaptureLatencies (const std::vector<bool>& made) const
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (jack.portGetLatencyRange == nullptr)
        return;

    // A new connection's capture latency reaches our input port when the server has gone through
    // the graph's latencies again, some cycles after the connection is made. A take started at
    // once would take its first sample's time with none: what its sources declare is waited for
    // (a little; a server that never tells it leaves the start at its cycle's time).
    std::vector<jack_nframes_t> declared (ports.size(), 0);
    bool any = false;

    for (size_t i = 0; i < ports.size(); ++i)
        if (made[i])
            if (auto* source = jack.portByName (client, sourcePorts[(int) i].toRawUTF8()))
            {
                jack_latency_range_t range {};
                jack.portGetLatencyRange (source, JackCaptureLatency, &range);
                declared[i] = range.max;
                any = any || range.max > 0;
            }

    if (! any)
        return;

    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) latencyWaitMs;

    for (;;)
    {
        bool all = true;

        for (size_t i = 0; i < ports.size() && all; ++i)
        {
            jack_latency_range_t range {};
            jack.portGetLatencyRange (ports[i], JackCaptureLatency, &range);
            all = range.max >= declared[i];
        }

        if (all || serverGone.load() || juce::Time::getMillisecondCounter() >= giveUp)
            return;

        juce::Thread::sleep (2);
    }
}

bool JackInputDevice::getBlockStartTime (juce::int64& microsSinceEpoch) const noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    // The server's time of this cycle's start (smoothed by its clock's delay-locked loop, and the
    // same for every client of the server), moved from the server's clock to the system's by the
    // two clocks' difference now. PipeWire's library answers from its graph's clock: the cycle's
    // start as its driver timed it, and the time now, both on the same (monotonic) clock.
    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleStart = 0, nextCycleStart = 0;
    float periodMicros = 0.0f;

    if (jack.getCycleTimes == nullptr || jack.getCycleTimes (client, &cycleFrames, &cycleStart, &nextCycleStart, &periodMicros) != 0)
        return false;

    // The two clocks are read between two readings of the system's: of a few tries, the one least
    // disturbed (a thread preempted in between would put the server's reading anywhere within).
    juce::int64 bestSpan = std::numeric_limits<juce::int64>::max(), difference = 0;
    for (int attempt = 0; attempt < 3 && bestSpan > 5; ++attempt)
    {
        const auto before = wallClockMicros();
        const auto serverNow = (juce::int64) jack.getTime();
        const auto after = wallClockMicros();

        if (after - before < bestSpan)
        {
            bestSpan = after - before;
            difference = before + (after - before) / 2 - serverNow;
        }
    }

    // The cycle brings audio captured before it: the first sample's capture is the capture latency
    // earlier (the most the device's connected inputs have, as their sources declare it).
    jack_nframes_t latency = 0;
    if (jack.portGetLatencyRange != nullptr)
        for (size_t i = 0; i < ports.size(); ++i)
            if (isInputConnected ((int) i))
            {
                jack_latency_range_t range {};
                jack.portGetLatencyRange (ports[i], JackCaptureLatency, &range);
                latency = juce::jmax (latency, range.max);
            }

    const auto serverRate = jack.getSampleRate (client);
    const auto rate = serverRate > 0 ? (double) serverRate : 48000.0;
    microsSinceEpoch = (juce::int64) cycleStart + difference - (juce::int64) std::llround ((double) latency * 1.0e6 / rate);
    return true;
}
}
