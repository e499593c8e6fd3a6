#include <gtest/gtest.h>

#include "support/EngineRig.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"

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
    EXPECT_EQ (engine::Recorder::existingFiles (second), (juce::Array<juce::File> { second.fileFor (1), second.fileFor (2) }));

    ASSERT_TRUE (rig.recorder.start (second).started);
    rig.pumpTone (700);
    rig.stopAndWait();
    expectToneFile (second.fileFor (1), 1, 16, 48000, 700, 2000);
    expectToneFile (second.fileFor (3), 3, 16, 48000, 700, 2000);
    expectToneFile (first.fileFor (0), 0, 16, 48000, 2000);   // not part of the second take

    engine::Recorder::makeEmptyFiles (rig.take ({ 5, 6 }, 24));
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
