#pragma once

#include <juce_events/juce_events.h>
#include <deque>
#include <functional>

#include "engine/ThreadRole.h"

namespace engine
{
// Runs the slow work on sound devices (scanning the device types, opening a device: either can
// wait seconds on a sound server or a driver) on a thread of its own, so that the window stays
// responsive meanwhile. Jobs run one at a time in the order posted; after each, its `done` is
// called on the message thread, in the same order. The poster leaves whatever a job uses (the
// device manager) alone until the job's `done`.
class DeviceWorker final : private juce::Thread,
                           private juce::AsyncUpdater
{
public:
    DeviceWorker();
    // Calls stop().
    ~DeviceWorker() override;

    // Message thread.
    void post (std::function<void()> job, std::function<void()> done);

    // Message thread. True from a post until the `done` of every posted job has been called.
    bool isBusy() const noexcept { BRIVEL_ASSERT_MESSAGE_THREAD return unfinished > 0; }

    // Message thread. Waits for the running job to end (it may use what its poster owns), drops
    // the jobs not yet started and calls no further `done`. Posting afterwards runs nothing.
    void stop();

private:
    struct Job
    {
        std::function<void()> work, done;
    };

    void run() override;                // the worker thread
    void handleAsyncUpdate() override;  // message thread

    juce::CriticalSection lock;         // guards the two queues
    std::deque<Job> waiting;
    std::deque<std::function<void()>> finished;
    int unfinished = 0;                 // message thread only
    bool stopped = false;               // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceWorker)
};
}
