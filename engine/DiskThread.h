#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

#include "engine/BlockEpoch.h"
#include "engine/Take.h"
#include "engine/TakeEvents.h"
#include "engine/ThreadRole.h"

namespace engine
{
// What the disk thread watches of the device: the audio thread and the device's own threads write
// it, any thread may read it.
struct DeviceWatch
{
    // The silence after which a device that does not tell its end counts as lost (its server
    // died, it was unplugged), until the recorder is told otherwise.
    static constexpr int defaultLossMs = 1000;

    // The silence after which a device that tells its end (a JACK server, which may wait out a
    // client that crashed for seconds and then go on) is reported stalled, as a timeline event of
    // the running take; it is not its end. Reported once per stall; blocks that come again are
    // reported as the stall's end.
    static constexpr int defaultStallMs = 2000;

    std::atomic<juce::uint32> lastBlockMs { 0 };   // when the last block came, on the millisecond counter
    std::atomic<int> lossMs { defaultLossMs };    // silence that counts as the device's loss; 0: never
    std::atomic<bool> tellsItsEnd { false };      // the device says when it ends (silence is a stall)
    std::atomic<bool> ended { false };            // it has said so
    std::atomic<int> stallMs { defaultStallMs };  // silence of such a device reported as a stall; 0: never
    std::atomic<bool> stallReported { false };    // set by the disk thread, taken back by the audio thread
};

// The one thread that writes takes to the disk: it drains each take's rings in chunks, gives a
// take's files their header rewrites and syncs, and closes a stopped take's files. With no take
// it sleeps until woken (or, for a watchdog, wakes now and then for its heartbeat). Each member
// says which thread may call it.
class DiskThread final : private juce::Thread
{
public:
    // `blocks` are the audio thread's (see BlockEpoch): a stopped take is
    // closed only once no block can still be copying into it. A running take whose device has
    // ended, or (for a device that does not say so) has sent no block for the watch's lossMs, is
    // reported halted.
    // A device that tells its end and is silent for the watch's stallMs is reported stalled, at
    // `samplesRecorded` (the running take's samples so far).
    DiskThread (TakeEvents& events, const BlockEpoch& blocks, DeviceWatch& deviceWatch,
                const std::atomic<juce::int64>& samplesRecorded);

    // Message thread: closes every take it holds, then ends.
    ~DiskThread() override;

    // Message thread: the disk thread owns the take from now on.
    void add (std::unique_ptr<Take> take);

    // Message thread: the take stopped at `epoch` (the blocks' mark); its rest is written and its files closed, then
    // its ClosedTake is posted.
    void close (Take& take, juce::uint64 epoch);

    // Any thread, the audio thread included (no lock, no allocation).
    void wake() noexcept { wakeUp.release(); }

    // Any thread: takes stopped and not yet closed.
    int getNumTakesClosing() const noexcept { return takesClosing.load(); }

    // Any thread: a count the disk thread bumps each time round its loop, at least every
    // takeWakeMs with a take, and with none every `ms` set here (0, the default: it sleeps
    // until woken). It stops while the disk thread is held up (a write or sync that does not
    // return): a service watchdog reads it.
    juce::uint64 getHeartbeat() const noexcept { return heartbeat.load (std::memory_order_relaxed); }
    void setIdleHeartbeat (int ms) noexcept
    {
        idleWakeMs.store (juce::jmax (0, ms));
        wake();
    }

private:
    void run() override;   // the disk thread

    // How often a running take is looked at, for its header rewrites and syncs when its input is
    // slow or stalled.
    static constexpr int takeWakeMs = 100;

    void watchDevice (Take& take);   // the disk thread

    TakeEvents& events;
    const BlockEpoch& blocks;
    DeviceWatch& deviceWatch;
    const std::atomic<juce::int64>& samplesRecorded;

    std::counting_semaphore<1 << 20> wakeUp { 0 };
    std::atomic<int> takesClosing { 0 };
    std::atomic<juce::uint64> heartbeat { 0 };
    std::atomic<int> idleWakeMs { 0 };

    std::mutex takesLock;
    std::vector<std::unique_ptr<Take>> takes;

    JUCE_DECLARE_NON_COPYABLE (DiskThread)
};
}
