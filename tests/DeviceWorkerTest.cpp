/*
 * Checks that DeviceWorker runs jobs on its own thread and their completions on the message
 * thread, what stopping it does to running and waiting jobs, and that listing and opening a device
 * share one scan. Completions arrive through the message loop, so the tests run that loop
 * themselves before looking at the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/DeviceList.h"
#include "engine/DeviceWorker.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDevice.h"

namespace
{
    bool onMessageThread()
    {
        return juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
}

TEST (DeviceWorker, RunsJobsOffTheMessageThreadAndReportsEachThereInOrder)
{
    DeviceWorker worker;
    std::vector<std::string> events;   // jobs append on the worker, dones on the message thread
    std::mutex eventsLock;
    // Atomic because the worker writes it; the flag for dones is plain, as they are expected on
    // this thread.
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

    // The message loop has not run yet, so no done has been delivered and the worker counts as
    // busy even if the jobs have already ended.
    EXPECT_TRUE (worker.isBusy());
    ASSERT_TRUE (runMessagesUntil ([&] { return ! worker.isBusy(); }));
    EXPECT_FALSE (jobOnMessageThread.load());
    EXPECT_FALSE (doneOffMessageThread);

    // Each job before its own done, jobs and dones each in the order posted.
    const auto at = [&] (const std::string& e) { return std::find (events.begin(), events.end(), e) - events.begin(); };
    // Checked first because at() gives a missing event the index past the end, which could still
    // satisfy a comparison below.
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
    // The first job signals started, then blocks until release, so stop() is certain to meet one
    // job running and one waiting.
    juce::WaitableEvent started, release;
    std::atomic<bool> firstFinished { false }, secondRan { false };
    int dones = 0;

    {
        DeviceWorker worker;
        worker.post ([&] { started.signal(); release.wait (-1); firstFinished = true; }, [&] { ++dones; });
        worker.post ([&] { secondRan = true; }, [&] { ++dones; });
        ASSERT_TRUE (started.wait (5000));

        // Releases the job from another thread, since this one is blocked inside stop() until the
        // job ends.
        std::thread releaser ([&] { juce::Thread::sleep (100); release.signal(); });
        worker.stop();   // returns only once the running job has ended
        EXPECT_TRUE (firstFinished.load());
        releaser.join();
        EXPECT_FALSE (worker.isBusy());

        worker.post ([&] { secondRan = true; }, [&] { ++dones; });   // a stopped worker runs nothing
        EXPECT_FALSE (worker.isBusy());
    }

    // Gives any done still queued the chance to arrive. None may, not even that of the job that
    // finished.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (secondRan.load());
    EXPECT_EQ (dones, 0);
}

// A manager that makes the tests' device type where it would make ALSA and JACK.
class CountingManager final : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        made = new TestAudioDeviceType ({ { "Eight", 8, { 48000.0 } }, { "Mono", 1, { 48000.0 } } });
        types.add (made);
    }

    // The array passed to createAudioDeviceTypes owns the object; this pointer only lets the test
    // read its scan count.
    TestAudioDeviceType* made = nullptr;
};

// Each scan of a JACK type opens and closes a client: from the list to the open, one scan.
TEST (DeviceList, EachTypeIsScannedOnceFromTheListToTheOpenDevice)
{
    CountingManager manager;
    addDeviceTypes (manager);
    ASSERT_NE (manager.made, nullptr);
    // Adding the types does not scan them; the first listing does.
    EXPECT_EQ (manager.made->scans.load(), 0);

    EXPECT_EQ (listInputDevices (manager), juce::StringArray ({ "Test - Eight", "Test - Mono" }));
    EXPECT_EQ (listInputDevices (manager).size(), 2);
    // An empty string means the device opened.
    EXPECT_EQ (openInputDevice (manager, { "Test", "Mono" }, 48000.0), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Mono");
    EXPECT_EQ (manager.made->scans.load(), 1);
    manager.closeAudioDevice();
}
