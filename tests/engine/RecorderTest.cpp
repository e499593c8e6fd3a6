#include <gtest/gtest.h>

#include <sys/resource.h>

#include "engine/Take.h"
#include "support/AllocationCounter.h"
#include "support/EngineRig.h"
#include "support/ToneFiles.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

namespace
{
    // The files of a take that ended early: all equal, valid, and the tone up to their end.
    juce::int64 expectEqualToneFiles (const TakeDescription& take)
    {
        juce::int64 frames = -1;
        for (int channel : take.channels)
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            EXPECT_TRUE (wav.valid) << take.fileFor (channel).getFileName();
            if (frames < 0)
                frames = wav.numFrames();
            EXPECT_EQ (wav.numFrames(), frames) << take.fileFor (channel).getFileName();
            expectToneFile (take.fileFor (channel), channel, take.bitsPerSample, (int) take.sampleRate, wav.numFrames());
        }
        return frames;
    }

    long minorFaultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    // The sum of the numbers after "key" on the lines of a /proc file that have it; -1 when none has.
    juce::int64 procField (const juce::File& file, const juce::String& key)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        juce::int64 sum = -1;
        for (const auto& line : lines)
            if (line.contains (key))
                sum = juce::jmax ((juce::int64) 0, sum) + line.fromFirstOccurrenceOf (key, false, false).trim().getLargeIntValue();
        return sum;
    }

    // Times each of this process's threads of the given name has been switched out (woken and
    // gone back to sleep, or preempted), summed.
    juce::int64 switchesOfThreadsNamed (const juce::String& name)
    {
        juce::int64 switches = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                switches += procField (task.getChildFile ("status"), "ctxt_switches:");
        return switches;
    }

    juce::int64 writeCallsOfThisProcess()
    {
        return procField (juce::File ("/proc/self/io"), "syscw:");
    }
}

TEST (Recorder, RecordsEachChannelBitExactWithEqualLengths)
{
    struct Case
    {
        int bits;
        double rate;
        const char* prefix;
        const char* folder;
        juce::int64 frames;
    };
    // Odd frame counts at 24 bit leave an odd-sized data chunk, which needs its pad byte.
    const Case cases[] = {
        { 16, 48000.0, "Track", "Track", 3 * 4096 + 100 },
        { 24, 44100.0, "Take_1", "Take_1", 3 * 4096 + 101 },
        { 24, 48000.0, "", "Track", 2 * 48000 + 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + " bit, " + juce::String (c.rate));
        EngineRig rig ({ "Eight", 8, { 44100.0, 48000.0 } }, c.rate);
        const auto take = rig.take ({ 0, 2, 7 }, c.bits, c.prefix);

        const auto started = rig.recorder.start (take);
        ASSERT_TRUE (started.started);
        EXPECT_TRUE (rig.recorder.isRecording());
        EXPECT_EQ (started.made.size(), 3);
        EXPECT_TRUE (started.failed.isEmpty());

        rig.pumpTone (c.frames, 500);
        EXPECT_EQ (rig.recorder.getBytesRecorded(), 3 * c.frames * (c.bits / 8));

        const auto& closed = rig.stopAndWait();
        EXPECT_FALSE (rig.recorder.isRecording());
        ASSERT_EQ (closed.files.size(), 3u);

        for (int channel : { 0, 2, 7 })
            expectToneFile (rig.destination.getChildFile (c.folder).getChildFile (juce::String (c.folder) + "0" + juce::String (channel + 1) + ".wav"),
                            channel, c.bits, (int) c.rate, c.frames);
        for (const auto& file : closed.files)
        {
            EXPECT_EQ (file.samples, c.frames);
            EXPECT_FALSE (file.cutShort);
        }
        EXPECT_FALSE (take.fileFor (1).exists());
        EXPECT_TRUE (rig.halts.empty());
        EXPECT_EQ (rig.recorder.getOverflowCount(), 0);
    }
}

// Interfaces (and JACK graphs) with more than 128 inputs: every input is metered and recorded.
TEST (Recorder, EveryInputOfABigDeviceRecordsAndChannelsPastNinetyNineGetThreeDigits)
{
    EngineRig rig ({ "Big", 300, { 48000.0 } });
    const auto take = rig.take ({ 0, 9, 120, 128, 299 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (1000);
    rig.stopAndWait();

    for (int channel : take.channels)
        expectToneFile (take.fileFor (channel), channel, 16, 48000, 1000);
    EXPECT_EQ (take.fileFor (120).getFileName(), "Track121.wav");
    EXPECT_EQ (take.fileFor (299).getFileName(), "Track300.wav");
    EXPECT_EQ (rig.recorder.getNumInputs(), 300);
    EXPECT_GT (rig.recorder.getLevel (299), 0.0f);
}

TEST (Recorder, StartRefusesWhatCannotBeRecordedAndNamesTheFilesItCouldNotMake)
{
    EngineRig rig;

    // Prefixes that would leave the destination: nothing is made anywhere.
    for (const char* prefix : { "../escaped", "..", ".", "a/b", "x\\y", "bell\x07" })
    {
        const auto result = rig.recorder.start (rig.take ({ 0 }, 16, prefix));
        EXPECT_FALSE (result.started) << prefix;
        EXPECT_TRUE (result.folderFailed) << prefix;
        EXPECT_FALSE (rig.recorder.isRecording());
    }
    juce::Array<juce::File> found;
    rig.destination.getParentDirectory().findChildFiles (found, juce::File::findFilesAndDirectories, false, "escaped");
    EXPECT_TRUE (found.isEmpty());
    EXPECT_EQ (rig.destination.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // No channels, or a depth the WAV writer refuses: no take.
    EXPECT_FALSE (rig.recorder.start (rig.take ({}, 16)).started);
    const auto badDepth = rig.recorder.start (rig.take ({ 4, 5 }, 0));
    EXPECT_FALSE (badDepth.started);
    EXPECT_EQ (badDepth.failed.size(), 2);

    // A folder in the way of one file (holding a file, so it can't simply be deleted): that file
    // is named, the others record.
    const auto take = rig.take ({ 0, 1, 2 }, 16);
    take.fileFor (1).getChildFile ("keep").create();
    const auto result = rig.recorder.start (take);
    ASSERT_TRUE (result.started);
    ASSERT_EQ (result.failed.size(), 1);
    EXPECT_EQ (result.failed[0], take.fileFor (1));
    EXPECT_EQ (result.made.size(), 2);

    // A second start while one runs changes nothing.
    EXPECT_FALSE (rig.recorder.start (rig.take ({ 3 }, 16)).started);

    rig.pumpTone (1500);
    EXPECT_EQ (rig.recorder.getBytesRecorded(), 2 * 1500 * 2);
    rig.stopAndWait();
    expectToneFile (take.fileFor (0), 0, 16, 48000, 1500);
    expectToneFile (take.fileFor (2), 2, 16, 48000, 1500);
    EXPECT_FALSE (take.fileFor (3).exists());
}

TEST (Recorder, ExistingFilesAreListedAndReplacedWhenTheTakeStarts)
{
    EngineRig rig;
    const auto first = rig.take ({ 0, 1, 2 }, 16);
    ASSERT_TRUE (rig.recorder.start (first).started);
    rig.pumpTone (2000);
    rig.stopAndWait();

    const auto second = rig.take ({ 1, 2, 3 }, 16);
    EXPECT_EQ (Recorder::existingFiles (second), (juce::Array<juce::File> { second.fileFor (1), second.fileFor (2) }));

    ASSERT_TRUE (rig.recorder.start (second).started);
    rig.pumpTone (700);
    rig.stopAndWait();
    expectToneFile (second.fileFor (1), 1, 16, 48000, 700, 2000);
    expectToneFile (second.fileFor (3), 3, 16, 48000, 700, 2000);
    expectToneFile (first.fileFor (0), 0, 16, 48000, 2000);   // not part of the second take

    Recorder::makeEmptyFiles (rig.take ({ 5, 6 }, 24));
    for (int channel : { 5, 6 })
    {
        const auto wav = WavFile::read (second.fileFor (channel));
        EXPECT_TRUE (wav.valid);
        EXPECT_EQ (wav.numFrames(), 0);
        EXPECT_EQ (wav.bitsPerSample, 24);
    }
}

// Each take has a number of its own, which its events carry: a take's closing and timeline are
// told as its own also while the next one runs.
TEST (Recorder, EveryStopIsAnsweredByOneClosedEventAlsoWithNoTakeAndWhileAnotherCloses)
{
    EngineRig rig;
    EXPECT_TRUE (rig.stopAndWait().files.empty());
    EXPECT_EQ (rig.closed[0].take, 0u);
    EXPECT_EQ (rig.recorder.getRunningTake(), 0u);

    // A take stopped while the previous one may still be closing: both close, each once.
    const auto first = rig.take ({ 0, 1 }, 16, "First");
    const auto second = rig.take ({ 2 }, 16, "Second");
    const auto firstStart = rig.recorder.start (first);
    ASSERT_TRUE (firstStart.started);
    EXPECT_EQ (rig.recorder.getRunningTake(), firstStart.number);
    rig.pumpTone (24000);
    rig.device->addXRuns (1);
    rig.pumpTone (24000);
    EXPECT_EQ (rig.recorder.stop(), firstStart.number);
    EXPECT_EQ (rig.recorder.getRunningTake(), 0u);
    const auto secondStart = rig.recorder.start (second);
    ASSERT_TRUE (secondStart.started);
    EXPECT_GT (secondStart.number, firstStart.number);
    rig.device->addXRuns (2);
    rig.pumpTone (4800);
    EXPECT_EQ (rig.recorder.stop(), secondStart.number);
    ASSERT_TRUE (runMessagesUntil ([&] { return rig.closed.size() == 3 && rig.timeline.size() == 2; }));
    EXPECT_TRUE (rig.recorder.waitUntilClosed (0));
    EXPECT_EQ (rig.recorder.getNumTakesClosing(), 0);
    EXPECT_EQ (rig.closed[1].files.size(), 2u);
    EXPECT_EQ (rig.closed[2].files.size(), 1u);
    EXPECT_EQ (rig.closed[1].take, firstStart.number);
    EXPECT_EQ (rig.closed[2].take, secondStart.number);
    EXPECT_EQ (rig.timeline[0].take, firstStart.number);
    EXPECT_EQ (rig.timeline[0].length, 1);
    EXPECT_EQ (rig.timeline[1].take, secondStart.number);
    EXPECT_EQ (rig.timeline[1].length, 2);

    expectToneFile (first.fileFor (1), 1, 16, 48000, 48000);
    const auto wav = WavFile::read (second.fileFor (2));
    ASSERT_EQ (wav.numFrames(), 4800);
    for (size_t n = 0; n < wav.samples.size(); ++n)   // the second take's frames count on from the first's
        ASSERT_EQ (wav.samples[n], WavFile::expectedCode (tone::sample (n + 48000, 2), 16)) << n;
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
    EXPECT_NEAR (20.0f * std::log10 (levelFloorAmplitude), levelFloorDb, 1.0e-4f);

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

        Recorder& recorder;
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

// The disk thread writes chunks of a quarter of a second per file, not blocks: few, large writes.
TEST (Recorder, FilesAreWrittenInLargeChunks)
{
    EngineRig rig;
    const juce::int64 before = writeCallsOfThisProcess();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/io here";

    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 24);
    ASSERT_TRUE (rig.recorder.start (take).started);
    for (int second = 0; second < 10; ++second)
    {
        rig.pumpTone (48000, 1024);
        juce::Thread::sleep (20);
    }
    rig.stopAndWait();

    const juce::int64 writes = writeCallsOfThisProcess() - before;
    const juce::int64 bytes = 8 * 10 * 48000 * 3;
    // Header rewrites are small writes of their own (every 0.5 s); the audio goes in chunks.
    EXPECT_GT (bytes / writes, 16 * 1024) << writes << " writes for " << bytes << " bytes";
    expectEqualToneFiles (take);
}

// Between takes the engine's own threads sleep until there is something to do (an idle recorder
// on a small machine wakes for nothing), and the next take still has its files written.
TEST (Recorder, ItsThreadsSleepBetweenTakes)
{
    EngineRig rig;

    for (const juce::String prefix : { "First", "Second" })
    {
        juce::Thread::sleep (100);   // the threads are up (or the last take's files closed)
        const auto writer = switchesOfThreadsNamed ("Take Writer");
        const auto events = switchesOfThreadsNamed ("Take Events");
        ASSERT_GT (writer, 0) << "no disk thread found";
        juce::Thread::sleep (700);
        EXPECT_EQ (switchesOfThreadsNamed ("Take Writer"), writer) << "before the take " << prefix;
        EXPECT_EQ (switchesOfThreadsNamed ("Take Events"), events) << "before the take " << prefix;

        const auto take = rig.take ({ 0, 3 }, 16, prefix);
        ASSERT_TRUE (rig.recorder.start (take).started);
        for (int block = 0; block < 10; ++block)
            rig.pumpTone (4800);
        rig.stopAndWait();
        for (int channel : take.channels)
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            EXPECT_TRUE (wav.valid && wav.numFrames() == 48000) << take.fileFor (channel).getFullPathName();
        }
    }
}

// While a take runs, each file's header is rewritten every half second, so a killed process or a
// power cut leaves files that count nearly all their audio.
TEST (Recorder, HeadersFollowTheAudioDuringATake)
{
    EngineRig rig;
    const auto take = rig.take ({ 0, 5 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);

    // Two seconds of audio, fed at about real time so the disk thread keeps up.
    for (int block = 0; block < 40; ++block)
    {
        rig.pumpTone (2400);
        juce::Thread::sleep (25);
    }
    juce::Thread::sleep (300);

    // Read while the take still runs, as after a crash.
    for (int channel : take.channels)
    {
        const auto wav = WavFile::read (take.fileFor (channel));
        ASSERT_TRUE (wav.valid);
        EXPECT_GE (wav.numFrames(), 96000 - 48000);
        EXPECT_LE (wav.numFrames(), (juce::int64) wav.samples.size());
    }
    rig.stopAndWait();
}

// A disk that stops answering: the rings fill, the take halts at the last block that fitted and
// reports an overflow once; nothing before it is lost and the files are equal.
TEST (Recorder, AStalledDiskOverflowsTheRingsAndTheTakeEndsWithoutAGap)
{
    LoopDisk disk;
    if (! disk.mounted)
        GTEST_SKIP() << "no loop device here (not root?): the stalled-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    const auto take = rig.take ({ 0, 3, 7 }, 24);
    const auto started = rig.recorder.start (take);
    ASSERT_TRUE (started.started);
    rig.pumpTone (48000);
    juce::Thread::sleep (200);

    {
        // Reported while the disk still hangs: the disk thread is the one waiting on it.
        LoopDisk::Frozen frozen (disk);
        ASSERT_TRUE (frozen.ok);
        rig.pumpTone ((juce::int64) (Take::ringSeconds * 48000) + 2 * 48000);
        EXPECT_GT (rig.recorder.getOverflowCount(), 0);
        ASSERT_TRUE (rig.waitForHalt (5000));
        ASSERT_EQ (rig.halts.size(), 1u);
        EXPECT_EQ (rig.halts[0].cause, TakeHalt::Cause::overflow);
        EXPECT_EQ (rig.halts[0].numFiles, 3);
        EXPECT_EQ (rig.halts[0].take, started.number);
        EXPECT_TRUE (rig.recorder.isRecording());   // until the owner stops it
    }

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 3u);
    const juce::int64 frames = expectEqualToneFiles (take);
    EXPECT_GE (frames, (juce::int64) (Take::ringSeconds * 48000));   // the rings' worth and more
    EXPECT_EQ ((frames - 48000) % 512, 0);                                 // whole blocks only
    EXPECT_EQ (rig.halts.size(), 1u);
}

// A full disk: the failed write is reported with the system's reason, and every file stays a
// valid WAV file whose header counts exactly the audio it holds.
TEST (Recorder, AFullDiskHaltsTheTakeWithTheSystemsReasonAndLeavesValidFiles)
{
    SmallDisk disk ("1m");
    if (! disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the full-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);

    // 8 channels at 96 KB/s each fill 1 MB in about a second and a half of audio.
    rig.pumpUntilHalted (100);
    ASSERT_TRUE (rig.waitForHalt()) << "the full disk went unnoticed";
    EXPECT_EQ (rig.halts[0].cause, TakeHalt::Cause::writeFailed);
    EXPECT_EQ (rig.halts[0].reason, "No space left on device");
    EXPECT_EQ (rig.halts[0].file.getParentDirectory(), take.takeFolder());

    const auto& closed = rig.stopAndWait();
    int cutShort = 0;
    for (const auto& file : closed.files)
        cutShort += file.cutShort ? 1 : 0;
    EXPECT_GE (cutShort, 1);

    // The chunk that failed reached some files and not others: all end at the same sample, and
    // the closed take says so.
    ASSERT_EQ (closed.files.size(), take.channels.size());
    const auto firstFile = WavFile::read (take.fileFor (0));
    for (size_t i = 0; i < closed.files.size(); ++i)
        EXPECT_EQ (closed.files[i].samples, firstFile.numFrames()) << i;

    for (int channel : take.channels)
    {
        const auto wav = WavFile::read (take.fileFor (channel));
        ASSERT_TRUE (wav.valid) << channel;
        EXPECT_EQ (wav.numFrames(), firstFile.numFrames()) << channel << ": the files end apart";
        EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size()) << channel;
        for (size_t n = 0; n < wav.samples.size(); ++n)
            if (wav.samples[n] != WavFile::expectedCode (tone::sample (n, channel), 16))
                FAIL() << channel << " sample " << n;
    }
}

// The destination turns read-only mid-take (the kernel does this to a file system on a disk error;
// a chmod does nothing to files already open): reported, and the files keep a valid header over the
// audio they held at their last header rewrite.
TEST (Recorder, ADestinationTurningReadOnlyHaltsTheTakeAndTheFilesStayValid)
{
    LoopDisk disk;
    if (! disk.mounted || disk.device.isEmpty() || ! disk.trigger().existsAsFile())
        GTEST_SKIP() << "no loop device, ext4 or error trigger here (not root?): the read-only path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);

    for (int i = 0; i < 20; ++i)
    {
        rig.pumpTone (4800);
        juce::Thread::sleep (20);
    }
    juce::Thread::sleep (300);
    ASSERT_TRUE (disk.goReadOnly());

    rig.pumpUntilHalted (200);
    ASSERT_TRUE (rig.waitForHalt()) << "the read-only destination went unnoticed";
    EXPECT_EQ (rig.halts[0].cause, TakeHalt::Cause::writeFailed);
    EXPECT_TRUE (rig.halts[0].reason.isNotEmpty());
    rig.stopAndWait();

    for (int channel : take.channels)
    {
        const auto wav = WavFile::read (take.fileFor (channel));
        ASSERT_TRUE (wav.valid) << channel;
        EXPECT_GE (wav.numFrames(), 2 * 48000 - 48000) << channel;
        EXPECT_LE (wav.numFrames(), (juce::int64) wav.samples.size()) << channel;
        for (juce::int64 n = 0; n < wav.numFrames(); ++n)
            if (wav.samples[(size_t) n] != WavFile::expectedCode (tone::sample ((std::uint64_t) n, channel), 16))
                FAIL() << channel << " sample " << n;
    }
}

TEST (Recorder, ADestinationRemovedDuringATakeEndsCleanlyAndTheNextTakeRecreatesIt)
{
    EngineRig rig;
    const auto take = rig.take ({ 0, 1 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (20000);

    rig.destination.deleteRecursively();   // the files go on living until they are closed
    rig.pumpTone (20000);
    rig.stopAndWait();
    EXPECT_FALSE (rig.destination.exists());   // nothing was written back in its place

    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (1000);
    rig.stopAndWait();
    EXPECT_EQ (WavFile::read (take.fileFor (1)).numFrames(), 1000);
}

// A take with a length ends by itself at exactly that many samples, mid-block.
TEST (Recorder, ATakeWithALengthHoldsExactlyThatManySamples)
{
    EngineRig rig;
    auto take = rig.take ({ 1, 6 }, 24);
    take.lengthSamples = 10007;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (9000);
    EXPECT_FALSE (rig.recorder.hasReachedLength());
    rig.pumpTone (5000);
    EXPECT_TRUE (rig.recorder.hasReachedLength());
    EXPECT_EQ (rig.recorder.getSamplesRecorded(), 10007);
    EXPECT_EQ (rig.recorder.getBytesRecorded(), 2 * 10007 * 3);
    rig.stopAndWait();
    for (int channel : take.channels)
        expectToneFile (take.fileFor (channel), channel, 24, 48000, 10007);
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
    Recorder recorder;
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

// The disk thread's heartbeat: still between takes unless a watchdog asks for one, then at least
// as often as asked; and on during a take.
TEST (Recorder, TheDiskThreadBeatsBetweenTakesOnlyWhenAsked)
{
    EngineRig rig;
    juce::Thread::sleep (100);   // the thread is up and asleep
    const auto asleep = rig.recorder.getDiskHeartbeat();
    juce::Thread::sleep (400);
    EXPECT_EQ (rig.recorder.getDiskHeartbeat(), asleep);

    rig.recorder.setDiskIdleHeartbeat (50);
    juce::Thread::sleep (500);
    const auto idle = rig.recorder.getDiskHeartbeat();
    EXPECT_GE (idle - asleep, 5u);

    const auto take = rig.take ({ 0 }, 16, "Beat");
    ASSERT_TRUE (rig.recorder.start (take).started);
    for (int block = 0; block < 10; ++block)
        rig.pumpTone (4800);
    rig.stopAndWait();
    EXPECT_GT (rig.recorder.getDiskHeartbeat(), idle);
}

// Every file is synced every 2 s up to 128 files; past that the syncs of all the files together
// stay at the disk's rate, and no file waits longer than that rate needs.
TEST (Take, SyncsOfAllItsFilesStayAtMost64ASecond)
{
    const struct
    {
        int files;
        double seconds;   // between two syncs of one file
    } cases[] = {
        { 1, 2.0 }, { 8, 2.0 }, { 64, 2.0 }, { 128, 2.0 },   // every 2 s: at most 64 a second
        { 129, 2.015625 }, { 256, 4.0 }, { 1024, 16.0 }, { 2048, 32.0 }, { 4096, 64.0 },   // 64 a second
    };
    for (const auto& c : cases)
    {
        const double seconds = Take::syncSecondsFor (c.files);
        EXPECT_LE (c.files / seconds, 64.0 + 1e-9) << c.files << " files";
        EXPECT_DOUBLE_EQ (seconds, c.seconds) << c.files << " files";
    }
}
