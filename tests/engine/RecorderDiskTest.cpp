#include <gtest/gtest.h>

#include "engine/Take.h"
#include "support/EngineRig.h"
#include "support/ToneFiles.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

namespace
{
    // The files of a take that ended early: all equal, valid, and the tone up to their end.
    juce::int64 expectEqualToneFiles (const engine::TakeDescription& take)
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
        // The threads are up, or done with the last take's close (which a loaded machine may
        // let run on past the files' closing): both still for a fifth of a second, within 10 s.
        juce::int64 writer = -1, events = -1;
        for (int look = 0; look < 50; ++look)
        {
            const auto w = switchesOfThreadsNamed ("Take Writer"), e = switchesOfThreadsNamed ("Take Events");
            if (w == writer && e == events)
                break;
            writer = w;
            events = e;
            juce::Thread::sleep (200);
        }
        ASSERT_GT (writer, 0) << "no disk thread found";
        // Then asleep: not one wake in 0.7 s (a thread that looks every so often would).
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
        rig.pumpTone ((juce::int64) (engine::Take::ringSeconds * 48000) + 2 * 48000);
        EXPECT_GT (rig.recorder.getOverflowCount(), 0);
        ASSERT_TRUE (rig.waitForHalt (5000));
        ASSERT_EQ (rig.halts.size(), 1u);
        EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::overflow);
        EXPECT_EQ (rig.halts[0].numFiles, 3);
        EXPECT_EQ (rig.halts[0].take, started.number);
        EXPECT_TRUE (rig.recorder.isRecording());   // until the owner stops it
    }

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 3u);
    const juce::int64 frames = expectEqualToneFiles (take);
    EXPECT_GE (frames, (juce::int64) (engine::Take::ringSeconds * 48000));   // the rings' worth and more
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
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::writeFailed);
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
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::writeFailed);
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
        const double seconds = engine::Take::syncSecondsFor (c.files);
        EXPECT_LE (c.files / seconds, 64.0 + 1e-9) << c.files << " files";
        EXPECT_DOUBLE_EQ (seconds, c.seconds) << c.files << " files";
    }
}
