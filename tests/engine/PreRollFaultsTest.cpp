#include <gtest/gtest.h>

#include <sys/resource.h>

#include "engine/Take.h"
#include "support/CounterSignal.h"
#include "support/EngineRig.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

namespace
{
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
        pumpCounter (*rig.device, (juce::int64) ((engine::Take::ringSeconds + 2.0) * 48000) + 48000, 512);
        ASSERT_TRUE (rig.waitForHalt (5000));
        EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::overflow);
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
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::writeFailed);
    EXPECT_EQ (rig.halts[0].reason, "No space left on device");

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), take.channels.size());

    // 4 MB hold 3.6 s of each of 8 files at 24 bits; the pre-roll is 5 s.
    const juce::int64 fit = 4 * 1024 * 1024 / (8 * 3);
    const auto length = closed.files[0].samples;
    EXPECT_GE (length, fit - 2 * (juce::int64) (48000 * engine::Take::chunkSeconds)) << "of " << fit << " samples that fit";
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

    engine::TakeStart refused;
    {
        const AddressSpaceLimit limit (16 * 1024 * 1024);
        ASSERT_TRUE (limit.set);
        refused = rig.recorder.start (take);
    }
    EXPECT_FALSE (refused.started);
    EXPECT_FALSE (rig.recorder.isRecording());
    EXPECT_EQ (refused.memoryRefused, engine::Take::bytesFor (8, engine::Take::ringSamplesFor (48000.0) + 30 * 48000, 12000, true));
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

        std::vector<engine::TimelineEvent> told;
        ASSERT_TRUE (runMessagesUntil ([&]
        {
            told.clear();
            for (const auto& event : rig.timeline)
                if (event.kind == engine::TimelineEvent::Kind::inputDisconnected || event.kind == engine::TimelineEvent::Kind::inputReconnected)
                    told.push_back (event);
            return told.size() >= 2;
        }, 5000));
        ASSERT_EQ (told.size(), 2u);
        EXPECT_EQ (told[0].kind, engine::TimelineEvent::Kind::inputDisconnected);
        EXPECT_EQ (told[0].input, 3);
        EXPECT_EQ (told[0].sample, firstSilent);
        EXPECT_EQ (told[1].kind, engine::TimelineEvent::Kind::inputReconnected);
        EXPECT_EQ (told[1].sample, endOfSilence);
        EXPECT_TRUE (rig.halts.empty());
    }
}
