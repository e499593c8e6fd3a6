#pragma once

#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <variant>
#include <vector>

#include "engine/TakeTypes.h"
#include "engine/ThreadRole.h"

namespace engine
{
// Carries what happens to takes from the engine's threads to the listeners on the message thread.
// Each member says which thread may call it.
class TakeEvents final : private juce::AsyncUpdater
{
public:
    // Called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void takeHalted (const TakeHalt&) {}
        // Once per stop(), also for a stop with no take running.
        virtual void takeClosed (const ClosedTake&) {}
        // As it happens to a running take, in the order it happened.
        virtual void timelineChanged (const TimelineEvent&) {}
        // The device has ended for good; it stays so until it is started again.
        virtual void deviceEnded (const DeviceEnded&) {}
    };

    using Event = std::variant<TakeHalt, ClosedTake, TimelineEvent, DeviceEnded>;

    // Message thread.
    TakeEvents();
    ~TakeEvents() override;   // drops what has not been delivered

    // Message thread.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Any thread but the audio thread (it takes a lock): queues the event for the listeners.
    void post (Event event);

    // Audio thread (no lock, no allocation): the take numbered `take`, of numFiles files,
    // overflowed. A thread of the events' own posts it, since the disk thread may be the one that
    // is stuck (a disk that has stopped answering).
    void postOverflow (int numFiles, juce::uint64 take = 0) noexcept;

    // Any thread, the audio thread included (no lock, no allocation): the device has ended. The
    // events' own thread posts it.
    void postDeviceEnded() noexcept;

    // Audio thread (no lock, no allocation): something happened to the take's timeline. The
    // events' own thread posts it. False when too many are waiting (then it is dropped).
    bool postFromAudioThread (const TimelineEvent& event) noexcept;

private:
    class EventThread;

    void handleAsyncUpdate() override;   // message thread

    std::mutex eventsLock;
    std::vector<Event> events;
    juce::ListenerList<Listener> listeners;

    // The audio thread leaves the overflowed take's number and its count of files (one word, so
    // the two are read together: the take above filesBits, the files below), and its timeline
    // events, here and wakes the event thread.
    static constexpr int filesBits = 24;
    std::atomic<juce::uint64> overflowed { 0 };
    std::atomic<bool> deviceEnded { false };
    static constexpr int timelineCapacity = 1024;
    std::array<TimelineEvent, (size_t) timelineCapacity> timeline;
    juce::AbstractFifo timelineFifo { timelineCapacity };
    std::counting_semaphore<1 << 20> eventWake { 0 };
    std::unique_ptr<EventThread> eventThread;

    JUCE_DECLARE_NON_COPYABLE (TakeEvents)
};
}
