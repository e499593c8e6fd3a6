/*
 * Jobs and their dones pass through two queues under one lock. post() fills `waiting`, the worker
 * thread runs each job and moves its done to `finished`, and an async update calls it on the
 * message thread. stop() ends this for good.
 */
#include "engine/DeviceWorker.h"

namespace engine
{
DeviceWorker::DeviceWorker()
    : juce::Thread ("Devices")
{
}

DeviceWorker::~DeviceWorker()
{
    stop();
}

void DeviceWorker::post (std::function<void()> job, std::function<void()> done)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (stopped)
        return;

    {
        const juce::ScopedLock sl (lock);
        waiting.push_back ({ std::move (job), std::move (done) });
    }

    ++unfinished;

    if (! isThreadRunning())
        startThread();

    notify();
}

void DeviceWorker::stop()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    stopped = true;
    // A job still running triggers another update after this cancel; handleAsyncUpdate() then
    // finds `stopped` set and calls nothing.
    cancelPendingUpdate();

    {
        const juce::ScopedLock sl (lock);
        waiting.clear();
        finished.clear();
    }

    signalThreadShouldExit();
    notify();
    // No time limit: a job still running uses the poster's objects, which go once this returns.
    stopThread (-1);
    unfinished = 0;
}

void DeviceWorker::run()
{
    while (! threadShouldExit())
    {
        Job job;
        bool got = false;
        {
            const juce::ScopedLock sl (lock);
            if (! waiting.empty())
            {
                job = std::move (waiting.front());
                waiting.pop_front();
                got = true;
            }
        }

        if (! got)
        {
            wait (-1);
            continue;
        }

        // Run outside the lock, so post() does not wait for a slow job.
        if (job.work != nullptr)
            job.work();

        {
            const juce::ScopedLock sl (lock);
            finished.push_back (std::move (job.done));
        }

        triggerAsyncUpdate();
    }
}

void DeviceWorker::handleAsyncUpdate()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    std::deque<std::function<void()>> ready;
    {
        const juce::ScopedLock sl (lock);
        // Swapped into a local, so a done that calls stop(), which clears `finished`, leaves this
        // loop's queue intact.
        ready.swap (finished);
    }

    for (auto& done : ready)
    {
        if (stopped)   // a done that stopped the worker: the rest are dropped, as stop() says
            return;

        // Lowered before the call: inside the last outstanding done, isBusy() is already false.
        --unfinished;

        if (done != nullptr)
            done();
    }
}
}
