#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/BlockEpoch.h"
#include "engine/ChannelRings.h"
#include "engine/Take.h"
#include "engine/ThreadRole.h"
#include "support/EngineRig.h"

namespace
{
    constexpr const char* compiledOut = "the thread-role checks are compiled out (configure with -DBRIVEL_THREAD_CHECKS=ON)";

    // Runs `call` on a thread of the test's own (no role, and not the message thread) and waits
    // for it to end.
    void onOwnThread (const std::function<void()>& call)
    {
        std::thread thread (call);
        thread.join();
    }

    // Runs `call` inside one block of the recorder's device callback, on the test's thread: the
    // test device asks its lateness hook from within the block (a device that tells no block start
    // times is asked when each block arrived).
    void insideCallback (EngineRig& rig, const std::function<void()>& call)
    {
        rig.device->clockStartMicros = 0;
        rig.device->lateness = [&call] (juce::int64)
        {
            call();
            return (juce::int64) 0;
        };
        rig.pumpConstant (512, 0.0f);
        rig.device->lateness = nullptr;
        rig.device->clockStartMicros = -1;
    }

    void writeIntoRings (engine::ChannelRings& rings, int numSamples)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        ASSERT_TRUE (rings.prepareToWrite (numSamples, start1, size1, start2, size2));
        rings.finishedWrite (numSamples);
    }

    struct WrongCall
    {
        const char* what;
        std::function<void (EngineRig&)> call;
        const char* message;   // what the check prints before it aborts
    };
}

TEST (ThreadRole, AWrongCallAbortsNamingTheMemberTheThreadItWantsAndTheThreadItGot)
{
    if (! engine::ThreadRole::checked)
    {
        // The test scripts build with the checks and say so in the environment they run the
        // tests in: there a build without them is the build's fault, not a reason to skip.
        if (juce::SystemStats::getEnvironmentVariable ("BRIVEL_THREAD_CHECKS", {}).equalsIgnoreCase ("ON"))
            FAIL() << "BRIVEL_THREAD_CHECKS=ON in the environment, but " << compiledOut;
        GTEST_SKIP() << compiledOut;
    }

    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const WrongCall cases[] = {
        { "an audio-thread member on the message thread, outside any block",
          [] (EngineRig&) { engine::ChannelRings rings (1, 64); writeIntoRings (rings, 16); },
          "ChannelRings::prepareToWrite.* may run on the audio thread only, but was called on the message thread" },
        { "an audio-thread member on a thread of the test's own",
          [] (EngineRig&) { onOwnThread ([] { engine::ChannelRings rings (1, 64); writeIntoRings (rings, 16); }); },
          "ChannelRings::prepareToWrite.* may run on the audio thread only, but was called on a thread of no role" },
        { "a message-thread member (start) on another thread",
          [] (EngineRig& rig) { onOwnThread ([&rig] { (void) rig.recorder.start (rig.take ({ 0 })); }); },
          "Recorder::start.* may run on the message thread only, but was called on a thread of no role" },
        { "a message-thread member (stop) on another thread",
          [] (EngineRig& rig) { onOwnThread ([&rig] { rig.recorder.stop(); }); },
          "Recorder::stop.* may run on the message thread only, but was called on a thread of no role" },
        { "a message-thread member (stop) inside the device callback",
          [] (EngineRig& rig) { insideCallback (rig, [&rig] { rig.recorder.stop(); }); },
          "Recorder::stop.* may run on the message thread only, but was called on the audio thread" },
        { "a disk-thread member on the message thread",
          [] (EngineRig&) { engine::ChannelRings rings (1, 64); rings.finishedRead (0); },
          "ChannelRings::finishedRead.* may run on the disk thread only, but was called on the message thread" },
        { "a disk-thread member inside the device callback",
          [] (EngineRig& rig) { engine::ChannelRings rings (1, 64); insideCallback (rig, [&rings] { rings.finishedRead (0); }); },
          "ChannelRings::finishedRead.* may run on the disk thread only, but was called on the audio thread" },
        { "a member for any thread but the audio thread, inside the device callback",
          [] (EngineRig& rig) { insideCallback (rig, [&rig] { (void) rig.recorder.getDeviceSampleRate(); }); },
          "Recorder::getDeviceSampleRate.* may run on any thread but the audio thread, but was called on the audio thread" },
        { "a member for any thread but the disk thread, on the disk thread",
          [] (EngineRig& rig) { onOwnThread ([&rig] { const engine::ThreadRole::Scoped disk (engine::ThreadRole::Role::disk); (void) rig.recorder.waitUntilClosed (0); }); },
          "Recorder::waitUntilClosed.* may run on any thread but the disk thread, but was called on the disk thread" },
        { "a wait for the block in flight, inside the device callback (it would wait for itself)",
          [] (EngineRig& rig) { engine::BlockEpoch blocks; insideCallback (rig, [&blocks] { blocks.waitForBlockInFlight(); }); },
          "BlockEpoch::waitPast.* may run on any thread but the audio thread, but was called on the audio thread" },
        { "a take's audio-thread bookkeeping on the message thread",
          [] (EngineRig&) { engine::Take take (1, 64, 16); take.blockWritten (0); },
          "Take::blockWritten.* may run on the audio thread only, but was called on the message thread" },
    };

    for (const auto& wrong : cases)
    {
        SCOPED_TRACE (wrong.what);
        EngineRig rig;
        EXPECT_DEATH (wrong.call (rig), wrong.message);
    }
}

TEST (ThreadRole, RightCallsPass)
{
    const auto audioRole = engine::ThreadRole::checked ? engine::ThreadRole::Role::audio : engine::ThreadRole::Role::none;
    EngineRig rig;
    engine::ChannelRings rings (1, 64);

    // The audio thread: only inside a block, which gives the thread back its own role after.
    insideCallback (rig, [&]
    {
        EXPECT_EQ (engine::ThreadRole::current(), audioRole);
        writeIntoRings (rings, 16);
    });
    EXPECT_EQ (engine::ThreadRole::current(), engine::ThreadRole::Role::none);

    // The disk thread, and "any thread but the audio thread" on a thread of the test's own.
    onOwnThread ([&]
    {
        const engine::ThreadRole::Scoped disk (engine::ThreadRole::Role::disk);
        EXPECT_EQ (rings.getNumReady(), 16);
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        rings.prepareToRead (16, start1, size1, start2, size2);
        rings.finishedRead (16);
    });
    onOwnThread ([&] { EXPECT_EQ (rig.recorder.getDeviceSampleRate(), 48000.0); });

    // The message thread starts and stops a take; the blocks and the disk thread write it.
    const auto take = rig.take ({ 0, 1 });
    ASSERT_TRUE (rig.recorder.start (take).started);
    EXPECT_TRUE (rig.recorder.isRecording());
    rig.pumpTone (48000);
    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 2u);
    for (const auto& file : closed.files)
    {
        EXPECT_FALSE (file.cutShort) << file.file.getFileName();
        EXPECT_EQ (file.samples, 48000) << file.file.getFileName();
    }
}
