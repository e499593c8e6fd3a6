#include "engine/DiskThread.h"

#include <algorithm>

namespace engine
{
DiskThread::DiskThread (TakeEvents& e, const BlockEpoch& audioBlocks, DeviceWatch& watch,
                        const std::atomic<juce::int64>& samples)
    : juce::Thread ("Take Writer"), events (e), blocks (audioBlocks), deviceWatch (watch), samplesRecorded (samples)
{
    startThread (juce::Thread::Priority::high);
}

DiskThread::~DiskThread()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    signalThreadShouldExit();
    wake();
    stopThread (-1);   // returns once every take is closed
}

void DiskThread::add (std::unique_ptr<Take> take)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> lock (takesLock);
    takes.push_back (std::move (take));
}

void DiskThread::close (Take& take, juce::uint64 epoch)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    take.stopEpoch.store (epoch);
    takesClosing.fetch_add (1);
    take.stopRequested.store (true);
    wake();
}

void DiskThread::watchDevice (Take& take)
{
    BRIVEL_ASSERT_DISK_THREAD
    if (take.deviceLossReported || take.isHalted())
        return;

    const int lossMs = deviceWatch.lossMs.load();
    const auto silentFor = juce::Time::getMillisecondCounter() - deviceWatch.lastBlockMs.load();
    const bool silentTooLong = lossMs > 0 && ! deviceWatch.tellsItsEnd.load() && silentFor > (juce::uint32) lossMs;

    if (deviceWatch.ended.load() || silentTooLong)
    {
        // The take ends at the last block that came: nothing more goes into it.
        take.deviceLossReported = true;
        take.halt();

        TakeHalt halt;
        halt.cause = TakeHalt::Cause::deviceLost;
        halt.take = take.number;
        halt.numFiles = take.rings.getNumChannels();
        events.post (halt);
        return;
    }

    // A device that tells its end may stall and go on: said once per stall, the take goes on.
    const int stallMs = deviceWatch.stallMs.load();
    if (deviceWatch.tellsItsEnd.load() && stallMs > 0 && silentFor > (juce::uint32) stallMs
        && ! deviceWatch.stallReported.exchange (true))
        events.post (TimelineEvent { TimelineEvent::Kind::stall, samplesRecorded.load(), -1, (juce::int64) silentFor, take.number });
}

void DiskThread::run()
{
    BRIVEL_THREAD_ROLE_DISK

    std::vector<Take*> current;

    for (;;)
    {
        // With no take there is nothing to write and nothing to time: sleep until woken (a
        // take's first chunk, a stop, the end), or, when a watchdog asked for a heartbeat, for
        // as long as it allows.
        heartbeat.fetch_add (1, std::memory_order_relaxed);
        const int idleMs = idleWakeMs.load();
        if (! current.empty())
            (void) wakeUp.try_acquire_for (std::chrono::milliseconds (takeWakeMs));
        else if (idleMs > 0)
            (void) wakeUp.try_acquire_for (std::chrono::milliseconds (idleMs));
        else
            wakeUp.acquire();

        {
            const std::lock_guard<std::mutex> lock (takesLock);
            current.clear();
            for (auto& take : takes)
                current.push_back (take.get());
        }

        if (current.empty() && threadShouldExit())
            return;

        for (auto* take : current)
        {
            if (take->stopRequested.load())
            {
                // A block that read the take before stop() took it away may still be copying into it.
                blocks.waitPast (take->stopEpoch.load());

                auto closed = take->close();
                {
                    const std::lock_guard<std::mutex> lock (takesLock);
                    takes.erase (std::find_if (takes.begin(), takes.end(), [take] (auto& t) { return t.get() == take; }));
                }
                takesClosing.fetch_sub (1);
                events.post (std::move (closed));   // after the count: a listener sees it settled
            }
            else
            {
                if (auto halt = take->drain (false))
                    events.post (*halt);

                watchDevice (*take);
            }
        }
    }
}
}
