#include "engine/TakeEvents.h"

class TakeEvents::OverflowThread final : public juce::Thread
{
public:
    explicit OverflowThread (TakeEvents& e) : juce::Thread ("Take Events"), owner (e) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.overflowWake.acquire();

            if (const int files = owner.overflowedFiles.exchange (0); files > 0)
            {
                TakeHalt halt;
                halt.cause = TakeHalt::Cause::overflow;
                halt.numFiles = files;
                owner.post (halt);
            }
        }
    }

private:
    TakeEvents& owner;
};

TakeEvents::TakeEvents()
    : overflowThread (std::make_unique<OverflowThread> (*this))
{
    overflowThread->startThread (juce::Thread::Priority::normal);
}

TakeEvents::~TakeEvents()
{
    overflowThread->signalThreadShouldExit();
    overflowWake.release();
    overflowThread->stopThread (-1);
    cancelPendingUpdate();
}

void TakeEvents::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void TakeEvents::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void TakeEvents::post (Event event)
{
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.push_back (std::move (event));
    }

    triggerAsyncUpdate();
}

void TakeEvents::postOverflow (int numFiles) noexcept
{
    overflowedFiles.store (numFiles);
    overflowWake.release();
}

void TakeEvents::handleAsyncUpdate()
{
    std::vector<Event> pending;
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        pending.swap (events);
    }

    for (const auto& event : pending)
    {
        if (const auto* halt = std::get_if<TakeHalt> (&event))
            listeners.call ([halt] (Listener& l) { l.takeHalted (*halt); });
        else if (const auto* closed = std::get_if<ClosedTake> (&event))
            listeners.call ([closed] (Listener& l) { l.takeClosed (*closed); });
    }
}
