/*
 * Moves events about takes from other threads to listeners on the message thread, in two hops. The
 * audio thread leaves its news in a lock-free fifo or an atomic and releases a semaphore; the
 * event thread wakes, collects it and calls post(). That queues it under a lock and triggers an
 * async update, whose handler calls the listeners. Threads that may lock call post() directly.
 */
#include "engine/TakeEvents.h"

namespace engine
{
class TakeEvents::EventThread final : public juce::Thread
{
public:
    explicit EventThread (TakeEvents& e) : juce::Thread ("Take Events"), owner (e) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.eventWake.acquire();

            // Empties the fifo on one wake, so a later wake may find nothing and just wait again.
            for (;;)
            {
                TimelineEvent event;
                bool taken = false;
                {
                    const auto scope = owner.timelineFifo.read (1);
                    if (scope.blockSize1 > 0)
                    {
                        // Copied out while the scope holds the slot; the scope's end gives the
                        // slot back before post() takes its lock.
                        event = owner.timeline[(size_t) scope.startIndex1];
                        taken = true;
                    }
                }

                if (! taken)
                    break;

                owner.post (event);
            }

            // Reading and clearing are one step, so a device end stored just after is kept for the
            // next pass.
            if (owner.deviceEnded.exchange (false))
                owner.post (DeviceEnded {});

            if (const auto word = owner.overflowed.exchange (0); word != 0)
            {
                TakeHalt halt;
                halt.cause = TakeHalt::Cause::overflow;
                halt.take = word >> filesBits;
                halt.numFiles = (int) (word & ((juce::uint64 { 1 } << filesBits) - 1));
                owner.post (halt);
            }
        }
    }

private:
    TakeEvents& owner;
};

TakeEvents::TakeEvents()
    : eventThread (std::make_unique<EventThread> (*this))
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    eventThread->startThread (juce::Thread::Priority::normal);
}

TakeEvents::~TakeEvents()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    eventThread->signalThreadShouldExit();
    // Comes after the exit signal: a thread woken before it could find no signal and sleep in
    // acquire() again, and stopThread (-1) would wait forever.
    eventWake.release();
    eventThread->stopThread (-1);
    // Only once the thread has ended, as its last pass may still post and trigger an update.
    cancelPendingUpdate();
}

void TakeEvents::addListener (Listener* listener)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void TakeEvents::removeListener (Listener* listener)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void TakeEvents::post (Event event)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.push_back (std::move (event));
    }

    triggerAsyncUpdate();
}

void TakeEvents::postOverflow (int numFiles, juce::uint64 take) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    const auto files = (juce::uint64) juce::jlimit (1, (1 << filesBits) - 1, numFiles);
    // At least one file is counted, so the word is never 0, which means no overflow, even for take
    // 0. Take 3 with 2 files gives (3 << 24) | 2 = 50331650.
    overflowed.store ((take << filesBits) | files);
    eventWake.release();
}

void TakeEvents::postDeviceEnded() noexcept
{
    deviceEnded.store (true);
    eventWake.release();
}

bool TakeEvents::postFromAudioThread (const TimelineEvent& event) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    {
        const auto scope = timelineFifo.write (1);
        if (scope.blockSize1 == 0)
            return false;
        timeline[(size_t) scope.startIndex1] = event;
    }

    // After the scope has closed and published the slot; a thread woken sooner could miss the
    // event.
    eventWake.release();
    return true;
}

void TakeEvents::handleAsyncUpdate()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    std::vector<Event> pending;
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        // Listeners run without the lock, so one may call post(); its event waits for the next
        // update.
        pending.swap (events);
    }

    for (const auto& event : pending)
    {
        if (const auto* halt = std::get_if<TakeHalt> (&event))
            listeners.call ([halt] (Listener& l) { l.takeHalted (*halt); });
        else if (const auto* closed = std::get_if<ClosedTake> (&event))
            listeners.call ([closed] (Listener& l) { l.takeClosed (*closed); });
        else if (const auto* change = std::get_if<TimelineEvent> (&event))
            listeners.call ([change] (Listener& l) { l.timelineChanged (*change); });
        else if (const auto* ended = std::get_if<DeviceEnded> (&event))
            listeners.call ([ended] (Listener& l) { l.deviceEnded (*ended); });
    }
}
}
