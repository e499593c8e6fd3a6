#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/BroadcastWave.h"
#include "support/AllocationCounter.h"
#include "support/CounterSignal.h"
#include "support/DeviceThread.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/WavFile.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds
    constexpr juce::int64 oneOClock = 3600 * 48000;         // 01:00:00 in samples at 48 kHz

    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

    std::vector<engine::TimelineEvent> preRollEvents (const EngineRig& rig)
    {
        std::vector<engine::TimelineEvent> found;
        for (const auto& event : rig.timeline)
            if (event.kind == engine::TimelineEvent::Kind::preRollShort)
                found.push_back (event);
        return found;
    }
}

// A take begins the pre-roll before its first own block, taken from what the device delivered
// before it, and its start time is that many samples earlier. The history may have gone round many
// times, or hold less than the pre-roll (the device had just started, or skipped frames since):
// then the take begins at the first sample there is, and says so. Inputs chosen apart keep
// their own audio.
TEST (PreRoll, ATakeBeginsThePreRollBeforeItsStartWithNothingMissingAtTheSeam)
{
    struct Case
    {
        const char* name;
        double preRollSeconds;
        juce::int64 framesBefore;     // delivered before the take starts
        juce::int64 skipAfter;        // frames skipped after this many of them (-1: none)
        juce::int64 framesAfterSkip;
        int blockSize;
        juce::int64 expectedPreRoll;
    };
    const Case cases[] = {
        { "filled", 0.5, 96000, -1, 0, 512, 24000 },
        { "history gone round many times", 0.25, 7 * (12000 + 240000) + 333, -1, 0, 997, 12000 },
        { "device just started", 0.5, 10000, -1, 0, 500, 10000 },
        { "frames skipped within the pre-roll", 0.5, 48000, 48000, 6000, 256, 6000 },
        { "no pre-roll", 0.0, 48000, -1, 0, 512, 0 },
    };

    const ScopedTimeZone zone ("UTC0");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.device->clockStartMicros = december16th2026 * 1000000 + 3600 * (juce::int64) 1000000;   // 01:00:00 at frame 0
        ASSERT_TRUE (rig.recorder.setPreRoll (c.preRollSeconds));
        EXPECT_EQ (rig.recorder.getPreRollBytes(), engine::Recorder::preRollBytesFor (c.preRollSeconds, 8, 48000.0));
        if (c.preRollSeconds == 0.0)
        {
            EXPECT_EQ (rig.recorder.getPreRollBytes(), 0);
        }

        pumpCounter (*rig.device, c.framesBefore, c.blockSize);
        if (c.skipAfter >= 0)
        {
            rig.device->skipFrames (1000);
            pumpCounter (*rig.device, c.framesAfterSkip, c.blockSize);
        }

        auto take = rig.take ({ 1, 3 });
        take.broadcastWave = true;
        const auto recordFrame = rig.device->framesDelivered;
        ASSERT_TRUE (rig.recorder.start (take).started);
        EXPECT_FALSE (rig.recorder.setPreRoll (1.0)) << "changed while a take runs";
        pumpCounter (*rig.device, 30000, c.blockSize);
        const auto& closed = rig.stopAndWait();

        const auto length = c.expectedPreRoll + 30000;
        for (const auto& file : closed.files)
            EXPECT_EQ (file.samples, length);

        for (int channel : take.channels)
        {
            const auto file = take.fileFor (channel);
            const auto first = expectCounterFile (file, channel, length);
            EXPECT_EQ (first, (recordFrame - c.expectedPreRoll) & frameMask) << file.getFileName();
            EXPECT_EQ (metadataOf (file)[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue(),
                       oneOClock + recordFrame - c.expectedPreRoll) << file.getFileName();
        }

        runMessagesFor (50);
        const auto told = preRollEvents (rig);
        if (c.expectedPreRoll < (juce::int64) std::llround (c.preRollSeconds * 48000.0))
        {
            ASSERT_EQ (told.size(), 1u);
            EXPECT_EQ (told[0].length, c.expectedPreRoll);
            EXPECT_EQ (told[0].sample, 0);
        }
        else
        {
            EXPECT_TRUE (told.empty());
        }
        EXPECT_TRUE (rig.halts.empty());
    }
}

// Takes one after the other each begin with their own pre-roll, also when the second starts as
// the first stops and its pre-roll is the first's audio.
TEST (PreRoll, TakesBackToBackEachGetTheirPreRoll)
{
    EngineRig rig;
    ASSERT_TRUE (rig.recorder.setPreRoll (0.5));
    pumpCounter (*rig.device, 60000, 480);

    auto first = rig.take ({ 0, 5 }, 24, "First");
    auto second = rig.take ({ 0, 5 }, 24, "Second");
    const auto firstStart = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (first).started);
    pumpCounter (*rig.device, 20000, 480);
    rig.recorder.stop();
    const auto secondStart = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (second).started);
    pumpCounter (*rig.device, 20160, 480);
    rig.stopAndWait();
    ASSERT_TRUE (runMessagesUntil ([&] { return rig.closed.size() == 2; }));

    for (int channel : { 0, 5 })
    {
        EXPECT_EQ (expectCounterFile (first.fileFor (channel), channel, 24000 + 20000), (firstStart - 24000) & frameMask);
        EXPECT_EQ (expectCounterFile (second.fileFor (channel), channel, 24000 + 20160), (secondStart - 24000) & frameMask);
    }
    EXPECT_TRUE (preRollEvents (rig).empty());
}

// A device with a thread of its own delivers all the while: the take starts and stops between
// its blocks at whatever moment, and the seam of pre-roll and take is still whole; its start time
// is its first sample's, pre-roll and all.
TEST (PreRoll, ASeamTakenWhileTheDeviceRunsOnItsOwnThreadIsWhole)
{
    const ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.device->clockStartMicros = december16th2026 * 1000000 + 3600 * (juce::int64) 1000000;
    ASSERT_TRUE (rig.recorder.setPreRoll (0.25));

    std::atomic<juce::int64> delivered { 0 };
    DeviceThread deviceThread ([&]
    {
        rig.device->pump (256, counterSample);
        delivered.store (rig.device->framesDelivered);
    }, 4, 1, 100000);

    EXPECT_TRUE (runMessagesUntil ([&] { return delivered.load() > 24000; }, 10000));
    auto take = rig.take ({ 2, 6 });
    take.broadcastWave = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    EXPECT_TRUE (runMessagesUntil ([&] { return rig.recorder.getSamplesRecorded() > 12000 + 30000; }, 10000));
    const auto& closed = rig.stopAndWait();
    deviceThread.stop();

    ASSERT_EQ (closed.files.size(), 2u);
    const auto length = closed.files[0].samples;
    EXPECT_GT (length, 12000 + 30000);
    for (int channel : take.channels)
    {
        const auto first = expectCounterFile (take.fileFor (channel), channel, length);
        const auto reference = metadataOf (take.fileFor (channel))[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
        EXPECT_EQ ((reference - oneOClock) & frameMask, first);
    }
    EXPECT_TRUE (preRollEvents (rig).empty());
    EXPECT_TRUE (rig.halts.empty());
}

// Keeping the history costs the callback no allocation, idle or while a take runs, and none of
// its memory is left when the pre-roll is switched off.
TEST (PreRoll, TheHistoryCostsTheCallbackNoAllocationAndIsFreedAtZero)
{
    EngineRig rig;
    ASSERT_TRUE (rig.recorder.setPreRoll (0.5));
    EXPECT_EQ (rig.recorder.getPreRollBytes(), (juce::int64) 8 * (24000 + 240000) * 4);
    pumpCounter (*rig.device, 1024, 1024);
    {
        allocations::Scope scope;
        pumpCounter (*rig.device, 50 * 1024, 1024);
        EXPECT_EQ (scope.count(), 0u) << "idle";
    }

    ASSERT_TRUE (rig.recorder.start (rig.take ({ 0, 7 })).started);
    {
        allocations::Scope scope;
        pumpCounter (*rig.device, 50 * 1024, 1024);
        EXPECT_EQ (scope.count(), 0u) << "recording";
    }
    rig.stopAndWait();

    EXPECT_FALSE (rig.recorder.setPreRoll (31.0));
    EXPECT_FALSE (rig.recorder.setPreRoll (-1.0));
    ASSERT_TRUE (rig.recorder.setPreRoll (0.0));
    EXPECT_EQ (rig.recorder.getPreRollBytes(), 0);
}
