/*
 * Checks a worker that runs posted jobs on a thread of its own and then hands each job's done
 * callback to the message thread. The tests run on the message thread themselves, so no done can
 * arrive until they dispatch messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/DeviceWorker.h"
#include "support/MessageLoop.h"

namespace
{
    bool onMessageThread()
    {
        return juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
}

TEST (DeviceWorker, RunsJobsOffTheMessageThreadAndReportsEachThereInOrder)
{
    engine::DeviceWorker worker;
    std::vector<std::string> events;   // jobs append on the worker, dones on the message thread
    std::mutex eventsLock;
    // Atomic because the worker writes it; the flag below is meant to be touched on the message
    // thread alone.
    std::atomic<bool> jobOnMessageThread { false };
    bool doneOffMessageThread = false;

    for (const char* name : { "a", "b", "c" })
        worker.post ([&, name]
                     {
                         jobOnMessageThread = jobOnMessageThread || onMessageThread();
                         const std::lock_guard<std::mutex> l (eventsLock);
                         events.push_back (std::string ("job ") + name);
                     },
                     [&, name]
                     {
                         doneOffMessageThread = doneOffMessageThread || ! onMessageThread();
                         const std::lock_guard<std::mutex> l (eventsLock);
                         events.push_back (std::string ("done ") + name);
                     });

    // Certain even if all three jobs have already run: their dones still wait for this thread to
    // dispatch.
    EXPECT_TRUE (worker.isBusy());
    ASSERT_TRUE (runMessagesUntil ([&] { return ! worker.isBusy(); }));
    EXPECT_FALSE (jobOnMessageThread.load());
    EXPECT_FALSE (doneOffMessageThread);

    // Each job before its own done, jobs and dones each in the order posted.
    const auto at = [&] (const std::string& e) { return std::find (events.begin(), events.end(), e) - events.begin(); };
    // Checked first because at() gives the end position for a missing event, which could pass as
    // "later" below. Whether "job b" comes before or after "done a" is left open.
    ASSERT_EQ (events.size(), 6u);
    EXPECT_LT (at ("job a"), at ("job b"));
    EXPECT_LT (at ("job b"), at ("job c"));
    EXPECT_LT (at ("done a"), at ("done b"));
    EXPECT_LT (at ("done b"), at ("done c"));
    for (const char* name : { "a", "b", "c" })
        EXPECT_LT (at (std::string ("job ") + name), at (std::string ("done ") + name));

    // A done may post the next job.
    bool second = false;
    worker.post ([] {}, [&] { worker.post ([] {}, [&] { second = true; }); });
    EXPECT_TRUE (runMessagesUntil ([&] { return second && ! worker.isBusy(); }));
}

TEST (DeviceWorker, StopWaitsForTheRunningJobAndDropsTheRest)
{
    juce::WaitableEvent started, release;
    std::atomic<bool> firstFinished { false }, secondRan { false };
    int dones = 0;

    {
        engine::DeviceWorker worker;
        worker.post ([&] { started.signal(); release.wait (-1); firstFinished = true; }, [&] { ++dones; });
        worker.post ([&] { secondRan = true; }, [&] { ++dones; });
        // The first job must be running before the stop, or it could be dropped along with the
        // second.
        ASSERT_TRUE (started.wait (5000));

        // stop() blocks this thread, so another one has to release the job. The delay lets stop()
        // begin while the job still waits; returning early would find firstFinished false.
        std::thread releaser ([&] { juce::Thread::sleep (100); release.signal(); });
        worker.stop();   // returns only once the running job has ended
        EXPECT_TRUE (firstFinished.load());
        releaser.join();
        EXPECT_FALSE (worker.isBusy());

        worker.post ([&] { secondRan = true; }, [&] { ++dones; });   // a stopped worker runs nothing
        EXPECT_FALSE (worker.isBusy());
    }

    // Gives a done that was wrongly posted the chance to arrive; without dispatching, the count
    // would stay 0 regardless.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (secondRan.load());
    EXPECT_EQ (dones, 0);
}
