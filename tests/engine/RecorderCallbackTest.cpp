#include <gtest/gtest.h>

#include <sys/resource.h>

#include "support/AllocationCounter.h"
#include "support/EngineRig.h"
#include "support/ToneFiles.h"

namespace
{
    long minorFaultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
}

TEST (Recorder, LevelsFollowEveryInputWithOrWithoutATakeAndTheOutputsAreCleared)
{
    EngineRig rig;
    EXPECT_EQ (rig.recorder.getNumInputs(), 8);

    // 10 ms of full scale on channel 2 (negative: the magnitude counts) lifts it to 0.99.
    rig.device->pump (480, [] (int channel, juce::int64) { return channel == 2 ? -1.0f : 0.0f; });
    EXPECT_NEAR (rig.recorder.getLevel (2), 0.99f, 0.001f);
    EXPECT_EQ (rig.recorder.getLevel (3), 0.0f);
    EXPECT_EQ (rig.recorder.getLevel (8), 0.0f);    // past the inputs
    EXPECT_EQ (rig.recorder.getLevel (-1), 0.0f);

    // A second of silence lets it fall to 1 %.
    rig.pumpConstant (48000, 0.0f);
    EXPECT_NEAR (rig.recorder.getLevel (2), 0.0099f, 0.0005f);

    ASSERT_TRUE (rig.recorder.start (rig.take ({ 0, 5 }, 16)).started);
    rig.pumpConstant (4800, 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (rig.recorder.getLevel (i), 0.5f, 0.001f) << i;
    rig.stopAndWait();

    // The outputs the device hands over come back silent.
    std::vector<float> out (64, 1.0f), in (64, 0.25f);
    float* outputs[] = { out.data() };
    const float* inputs[] = { in.data() };
    rig.recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 1, 64, {});
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
}

// An input that falls silent: its level sinks past the meters' floor to exactly nought, never
// lingering in the tiny (subnormal) numbers an exponential decay would reach.
TEST (Recorder, ALevelThatFallsSilentReachesExactlyZero)
{
    EXPECT_NEAR (20.0f * std::log10 (engine::levelFloorAmplitude), engine::levelFloorDb, 1.0e-4f);

    EngineRig rig;
    rig.pumpConstant (4800, 0.5f);
    rig.pumpConstant (48000, 0.0f);                          // a second: 0.5 falls to 0.005
    EXPECT_EQ (rig.recorder.getLevel (1), 0.0f);             // below the floor: nought, not 0.005

    // Just above the floor it still shows, and the next quiet block takes it to nought.
    rig.device->pump (512, [] (int, juce::int64) { return 0.009f; });
    EXPECT_NEAR (rig.recorder.getLevel (1), 0.009f, 0.0002f);
    rig.pumpConstant (48000 / 8, 0.0f);
    EXPECT_EQ (rig.recorder.getLevel (1), 0.0f);

    // A quiet input below the floor reads nought as well; the follower starts from nought again.
    rig.pumpConstant (4800, 0.005f);
    EXPECT_EQ (rig.recorder.getLevel (1), 0.0f);
    rig.pumpConstant (480, 1.0f);
    EXPECT_NEAR (rig.recorder.getLevel (1), 0.99f, 0.001f);
}

namespace
{
    // Calls the engine's callback directly with blocks of 1024 samples on 8 channels, from
    // buffers allocated once.
    struct EightChannelBlocks
    {
        void operator()()
        {
            const float* inputs[8];
            for (int c = 0; c < 8; ++c)
            {
                std::fill (data[(size_t) c].begin(), data[(size_t) c].end(), 0.1f * (float) c);
                inputs[c] = data[(size_t) c].data();
            }
            recorder.audioDeviceIOCallbackWithContext (inputs, 8, nullptr, 0, 1024, {});
        }

        engine::Recorder& recorder;
        std::vector<std::vector<float>> data = std::vector<std::vector<float>> (8, std::vector<float> (1024));
    };
}

TEST (Recorder, CallbackAllocatesNothingIdleOrDuringATake)
{
    EngineRig rig;
    EightChannelBlocks callback { rig.recorder };
    callback();
    {
        allocations::Scope scope;
        for (int i = 0; i < 20; ++i)
            callback();
        EXPECT_EQ (scope.count(), 0u) << "idle";
    }

    ASSERT_TRUE (rig.recorder.start (rig.take ({ 0, 3, 7 }, 16)).started);
    callback();
    {
        allocations::Scope scope;
        for (int i = 0; i < 200; ++i)   // past a chunk: the disk thread is woken meanwhile
            callback();
        EXPECT_EQ (scope.count(), 0u) << "recording";
    }
    EXPECT_EQ (rig.recorder.getBytesRecorded(), 201 * 3 * 2 * 1024);
    rig.stopAndWait();
}

// The rings are present in memory before the take starts: over its first seconds the callback,
// which fills them, takes no page fault (each one stops the audio thread while the system
// supplies the page; hundreds a second are enough for dropouts).
TEST (Recorder, CallbackTakesNoPageFaultWhileTheRingsFillForTheFirstTime)
{
    EngineRig rig;
    EightChannelBlocks callback { rig.recorder };
    callback();
    ASSERT_TRUE (rig.recorder.start (rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 24)).started);

    // Four seconds of blocks (8 channels: 1.5 MB of ring, some 370 pages), at a pace the disk
    // thread keeps up with.
    long faults = 0;
    for (int i = 0; i < 4 * 48000 / 1024; ++i)
    {
        const long before = minorFaultsOfThisThread();
        callback();
        faults += minorFaultsOfThisThread() - before;
        if (i % 8 == 7)
            juce::Thread::sleep (2);
    }

    EXPECT_LT (faults, 8);
    EXPECT_TRUE (rig.halts.empty());
    rig.stopAndWait();
}

TEST (Recorder, PeaksAndClipsAreCountedOnlyWhenAsked)
{
    EngineRig rig;
    rig.pumpConstant (512, 1.0f);
    EXPECT_EQ (rig.recorder.takePeak(), 0.0f);
    EXPECT_EQ (rig.recorder.getClipCount(), 0);

    rig.recorder.setPeakMetering (true);
    rig.device->pump (512, [] (int channel, juce::int64) { return channel == 3 ? -0.5f : 0.25f; });
    EXPECT_EQ (rig.recorder.takePeak(), 0.5f);
    EXPECT_EQ (rig.recorder.takePeak(), 0.0f);   // read and reset
    rig.device->pump (512, [] (int channel, juce::int64) { return channel < 2 ? 1.0f : 0.0f; });
    EXPECT_EQ (rig.recorder.getClipCount(), 2);   // two inputs reached full scale in one block
}

// Levels are followed where someone reads them: the window always, the command line only while
// asked. Peaks, clips and the take's files go on either way.
TEST (Recorder, LevelsAreFollowedOnlyWhereSomeoneReadsThem)
{
    {
        EngineRig rig;
        rig.pumpConstant (512, 0.5f);
        EXPECT_GT (rig.recorder.getLevel (0), 0.1f) << "followed by default";
    }

    EngineRig rig;
    rig.recorder.setLevelsAlways (false);
    rig.recorder.setPeakMetering (true);
    auto take = rig.take ({ 0, 3 }, 24);
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (4096);
    for (int input = 0; input < rig.recorder.getNumInputs(); ++input)
        EXPECT_EQ (rig.recorder.getLevel (input), 0.0f) << "input " << input << ": nobody asked";
    EXPECT_GT (rig.recorder.takePeak(), 0.1f) << "the peak is still measured";

    rig.recorder.wantLevels();
    rig.pumpTone (4096);
    EXPECT_GT (rig.recorder.getLevel (0), 0.1f);
    EXPECT_GT (rig.recorder.getLevel (3), 0.1f);

    rig.stopAndWait();
    for (int channel : take.channels)
        expectToneFile (take.fileFor (channel), channel, 24, 48000, 8192);
}

// A device with more inputs can start while the message thread reads the levels: every read
// reaches live memory and gives a level, never garbage (run under ASan and TSan too).
TEST (Recorder, LevelsStayReadableWhileDevicesWithMoreInputsStart)
{
    engine::Recorder recorder;
    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };

    std::thread reader ([&]
    {
        while (! done)
            for (int channel = 0; channel < 300; ++channel)
                if (const float level = recorder.getLevel (channel); ! (level >= 0.0f && level <= 1.0f))
                    ++badReads;
    });

    for (int round = 0; round < 20; ++round)
        for (int inputs : { 2, 8, 64, 300 })
        {
            TestAudioDevice device ({ "Grows", inputs, { 48000.0 } });
            juce::BigInteger all;
            all.setRange (0, inputs, true);
            ASSERT_EQ (device.open (all, {}, 48000.0, 512), juce::String());
            recorder.audioDeviceAboutToStart (&device);
            EXPECT_EQ (recorder.getNumInputs(), inputs);
            recorder.audioDeviceStopped();
            device.close();
        }

    done = true;
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
}
