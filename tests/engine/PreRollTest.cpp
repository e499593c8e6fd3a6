#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>

#include "engine/BroadcastWave.h"
#include "engine/Take.h"
#include "support/AllocationCounter.h"
#include "support/DeviceThread.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds
    constexpr juce::int64 oneOClock = 3600 * 48000;         // 01:00:00 in samples at 48 kHz

    // Every sample says which input and which device frame it is: the frame in the low 19 bits,
    // the input above them. Below half of full scale each code comes back exact at 24 bits (the
    // writer scales by 2^23 - 1).
    constexpr int frameBits = 19;
    constexpr int frameMask = (1 << frameBits) - 1;

    float counterSample (int channel, juce::int64 frame)
    {
        return (float) ((int) (frame & frameMask) | (channel << frameBits)) / 8388608.0f;
    }

    void pumpCounter (TestAudioDevice& device, juce::int64 numFrames, int blockSize)
    {
        for (juce::int64 done = 0; done < numFrames; done += blockSize)
            device.pump ((int) juce::jmin ((juce::int64) blockSize, numFrames - done), counterSample);
    }

    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

    // The device frame of the file's first sample; every sample is then its input's and one frame
    // after the one before (nothing missing or doubled anywhere, the seam of pre-roll and take
    // included), numFrames of them.
    juce::int64 expectCounterFile (const juce::File& file, int channel, juce::int64 numFrames)
    {
        const auto wav = WavFile::read (file);
        EXPECT_TRUE (wav.valid) << file.getFileName();
        EXPECT_EQ ((juce::int64) wav.samples.size(), numFrames) << file.getFileName();
        if (wav.samples.empty())
            return -1;

        const int first = wav.samples[0] & frameMask;
        for (size_t i = 0; i < wav.samples.size(); ++i)
        {
            const int code = wav.samples[i];
            if ((code >> frameBits) != channel || (code & frameMask) != ((first + (int) i) & frameMask))
            {
                ADD_FAILURE() << file.getFileName() << ": sample " << i << " is input " << (code >> frameBits)
                              << ", frame " << (code & frameMask) << "; expected input " << channel
                              << ", frame " << ((first + (int) i) & frameMask);
                break;
            }
        }
        return first;
    }

    // The system's limit on the process's memory (its address space), `headroom` bytes above
    // what it has mapped now, for the limit's own life: allocations past it really fail.
    struct AddressSpaceLimit
    {
        explicit AddressSpaceLimit (juce::int64 headroom)
        {
            juce::int64 mappedKb = 0;
            juce::StringArray lines;
            lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
            for (const auto& line : lines)
                if (line.startsWith ("VmSize:"))
                    mappedKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            rlimit limit {};
            if (mappedKb > 0 && getrlimit (RLIMIT_AS, &before) == 0)
            {
                limit = before;
                limit.rlim_cur = (rlim_t) (mappedKb * 1024 + headroom);
                set = setrlimit (RLIMIT_AS, &limit) == 0;
            }
        }

        ~AddressSpaceLimit()
        {
            if (set)
                (void) setrlimit (RLIMIT_AS, &before);
        }

        rlimit before {};
        bool set = false;
    };

    std::vector<TimelineEvent> preRollEvents (const EngineRig& rig)
    {
        std::vector<TimelineEvent> found;
        for (const auto& event : rig.timeline)
            if (event.kind == TimelineEvent::Kind::preRollShort)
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
        EXPECT_EQ (rig.recorder.getPreRollBytes(), Recorder::preRollBytesFor (c.preRollSeconds, 8, 48000.0));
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

// A disk that stops answering while the pre-roll is being saved: the device goes on, its history
// goes round over the pre-roll not yet saved, and the take halts as one that overflowed. Its
// files end together and hold nothing but the audio they should: never samples written over.
TEST (PreRoll, APreRollWrittenOverBeforeItWasSavedHaltsTheTakeAndNoFileGetsWrongAudio)
{
    LoopDisk disk;
    if (! disk.mounted)
        GTEST_SKIP() << "no loop device here (not root?): the stalled-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    ASSERT_TRUE (rig.recorder.setPreRoll (2.0));
    pumpCounter (*rig.device, 3 * 48000, 512);

    const auto take = rig.take ({ 0, 3, 7 });
    const auto recordFrame = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (take).started);
    {
        LoopDisk::Frozen frozen (disk);
        ASSERT_TRUE (frozen.ok);
        // The take's first block wakes the disk thread, which hangs in the pre-roll's first write;
        // then the rings' worth and the history's go by.
        pumpCounter (*rig.device, (juce::int64) ((Take::ringSeconds + 2.0) * 48000) + 48000, 512);
        ASSERT_TRUE (rig.waitForHalt (5000));
        EXPECT_EQ (rig.halts[0].cause, TakeHalt::Cause::overflow);
    }

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 3u);
    const auto length = closed.files[0].samples;
    EXPECT_LT (length, 2 * 48000) << "the pre-roll was saved whole although the history went round";
    for (const auto& file : closed.files)
        EXPECT_EQ (file.samples, length);
    for (int channel : take.channels)
    {
        if (length > 0)
        {
            EXPECT_EQ (expectCounterFile (take.fileFor (channel), channel, length), (recordFrame - 2 * 48000) & frameMask);
        }
    }
    EXPECT_EQ (rig.halts.size(), 1u);
}

// A disk too small for the pre-roll alone fills while the pre-roll is being saved: the take halts
// with the system's reason, and every file keeps what fit of it, all of the same length (the
// last chunk that reached them all), each its input's audio from the pre-roll's first sample on.
TEST (PreRoll, ADiskFilledByThePreRollKeepsWhatFitInEveryFile)
{
    SmallDisk disk ("4m");
    if (! disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the full-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    ASSERT_TRUE (rig.recorder.setPreRoll (5.0));
    pumpCounter (*rig.device, 6 * 48000, 512);

    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 });
    const auto recordFrame = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (take).started);
    pumpCounter (*rig.device, 24000, 512);
    ASSERT_TRUE (rig.waitForHalt()) << "the full disk went unnoticed";
    EXPECT_EQ (rig.halts[0].cause, TakeHalt::Cause::writeFailed);
    EXPECT_EQ (rig.halts[0].reason, "No space left on device");

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), take.channels.size());

    // 4 MB hold 3.6 s of each of 8 files at 24 bits; the pre-roll is 5 s.
    const juce::int64 fit = 4 * 1024 * 1024 / (8 * 3);
    const auto length = closed.files[0].samples;
    EXPECT_GE (length, fit - 2 * (juce::int64) (48000 * Take::chunkSeconds)) << "of " << fit << " samples that fit";
    for (size_t i = 0; i < closed.files.size(); ++i)
    {
        EXPECT_EQ (closed.files[i].samples, length) << i;
        EXPECT_TRUE (closed.files[i].cutShort) << i;
    }
    for (int channel : take.channels)
    {
        if (length > 0)
        {
            EXPECT_EQ (expectCounterFile (take.fileFor (channel), channel, length), (recordFrame - 5 * 48000) & frameMask);
        }
    }
}

// The memory for a take's buffers can't be had (here the system's limit on the process's memory
// stops just above what it holds, the pre-roll's history included): the take is refused with
// what it needed, an earlier take under its name is left as it was, and the recorder goes on:
// with the memory there again, the next take records, pre-roll and all.
TEST (PreRoll, ATakeWhoseBuffersCantBeHadIsRefusedAndTheRecorderGoesOn)
{
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the process on a refused allocation instead of throwing";
#endif
    EngineRig rig;
    ASSERT_TRUE (rig.recorder.setPreRoll (30.0));   // 54 MB for 8 inputs, and as much again for a take of them
    pumpCounter (*rig.device, 48000, 512);

    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 });
    ASSERT_TRUE (rig.recorder.start (take).started);
    pumpCounter (*rig.device, 4800, 512);
    rig.stopAndWait();
    juce::MemoryBlock earlier;
    ASSERT_TRUE (take.fileFor (3).loadFileAsData (earlier));

    TakeStart refused;
    {
        const AddressSpaceLimit limit (16 * 1024 * 1024);
        ASSERT_TRUE (limit.set);
        refused = rig.recorder.start (take);
    }
    EXPECT_FALSE (refused.started);
    EXPECT_FALSE (rig.recorder.isRecording());
    EXPECT_EQ (refused.memoryRefused, Take::bytesFor (8, Take::ringSamplesFor (48000.0) + 30 * 48000, 12000, true));
    EXPECT_TRUE (refused.made.isEmpty());
    EXPECT_TRUE (refused.failed.isEmpty());
    juce::MemoryBlock after;
    ASSERT_TRUE (take.fileFor (3).loadFileAsData (after));
    EXPECT_EQ (after, earlier) << "the refused take touched the earlier one's files";

    // Nothing of the refused take is left in the way of the next.
    pumpCounter (*rig.device, 4800, 512);
    const auto recordFrame = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (take).started);
    pumpCounter (*rig.device, 4800, 512);
    const auto& closed = rig.stopAndWait();
    const juce::int64 length = recordFrame + 4800;   // every sample since the device started, up to 30 s
    for (const auto& file : closed.files)
        EXPECT_EQ (file.samples, length);
    EXPECT_EQ (expectCounterFile (take.fileFor (5), 5, length), 0);
    EXPECT_TRUE (rig.halts.empty());
}

// The sample of an event in a pre-roll take counts from the file's first sample, the pre-roll's,
// not from the press of Record: an input that loses its connection is told at the sample where
// its file falls silent, and connected again where its audio comes back, whether it went after
// Record, within the pre-roll or before it (its file then silent from its first sample); the other
// input's file goes on whole.
TEST (PreRoll, AnEventInAPreRollTakeIsAtItsSampleInTheFile)
{
    constexpr juce::int64 preRoll = 24000, record = 48000, end = record + 19200;   // device frames
    struct Case
    {
        const char* name;
        juce::int64 unplugged, plugged;   // the device frames where input 3's connection goes and comes
    };
    const Case cases[] = {
        { "after Record", record + 4800, record + 14400 },
        { "within the pre-roll", record - 12000, record + 4800 },
        { "before the pre-roll", 12000, record + 4800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        ASSERT_TRUE (rig.recorder.setPreRoll (0.5));
        auto take = rig.take ({ 1, 3 });
        for (juce::int64 frame = 0; frame < end; frame += 480)
        {
            if (frame == c.unplugged || frame == c.plugged)
                rig.device->setInputConnected (3, frame == c.plugged);
            if (frame == record)
            {
                ASSERT_TRUE (rig.recorder.start (take).started);
            }
            pumpCounter (*rig.device, 480, 480);
        }
        rig.stopAndWait();

        const auto length = end - record + preRoll;
        const auto fileStart = record - preRoll;   // the device frame of the files' first sample
        expectCounterFile (take.fileFor (1), 1, length);
        const auto wav = WavFile::read (take.fileFor (3));
        ASSERT_EQ ((juce::int64) wav.samples.size(), length);
        juce::int64 firstSilent = -1, endOfSilence = -1;
        for (size_t i = 0; i < wav.samples.size(); ++i)
            if (wav.samples[i] == 0)
            {
                firstSilent = firstSilent < 0 ? (juce::int64) i : firstSilent;
                endOfSilence = (juce::int64) i + 1;
            }
        EXPECT_EQ (firstSilent, juce::jmax ((juce::int64) 0, c.unplugged - fileStart));
        EXPECT_EQ (endOfSilence, c.plugged - fileStart);

        std::vector<TimelineEvent> told;
        ASSERT_TRUE (runMessagesUntil ([&]
        {
            told.clear();
            for (const auto& event : rig.timeline)
                if (event.kind == TimelineEvent::Kind::inputDisconnected || event.kind == TimelineEvent::Kind::inputReconnected)
                    told.push_back (event);
            return told.size() >= 2;
        }, 5000));
        ASSERT_EQ (told.size(), 2u);
        EXPECT_EQ (told[0].kind, TimelineEvent::Kind::inputDisconnected);
        EXPECT_EQ (told[0].input, 3);
        EXPECT_EQ (told[0].sample, firstSilent);
        EXPECT_EQ (told[1].kind, TimelineEvent::Kind::inputReconnected);
        EXPECT_EQ (told[1].sample, endOfSilence);
        EXPECT_TRUE (rig.halts.empty());
    }
}
