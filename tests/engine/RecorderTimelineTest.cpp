#include <gtest/gtest.h>

#include <algorithm>

#include "support/EngineRig.h"
#include "support/WavFile.h"

namespace
{
    using Kind = engine::TimelineEvent::Kind;

    // Delivers the tone in tenths of a second with a moment between them, so that the disk thread
    // keeps up as it would with a real device.
    void pumpToneSteadily (EngineRig& rig, juce::int64 numFrames)
    {
        for (juce::int64 done = 0; done < numFrames; done += 4800)
        {
            rig.pumpTone (juce::jmin ((juce::int64) 4800, numFrames - done));
            juce::Thread::sleep (2);
        }
    }

    // Each file holds, at sample i, the tone of device frame i, or exact silence where `silent`
    // says so. Returns the frames of the first file.
    juce::int64 expectToneOrSilence (const engine::TakeDescription& take, const std::function<bool (int, juce::int64)>& silent)
    {
        juce::int64 frames = -1;

        for (int channel : take.channels)
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            EXPECT_TRUE (wav.valid) << channel;
            EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size()) << channel;
            if (frames < 0)
                frames = wav.numFrames();
            EXPECT_EQ (wav.numFrames(), frames) << channel << ": the files end apart";

            for (size_t n = 0; n < wav.samples.size(); ++n)
            {
                const int expected = silent (channel, (juce::int64) n) ? 0 : WavFile::expectedCode (tone::sample (n, channel), take.bitsPerSample);
                if (wav.samples[n] != expected)
                {
                    ADD_FAILURE() << "channel " << channel << " sample " << n << ": " << wav.samples[n] << ", not " << expected;
                    break;
                }
            }
        }

        return frames;
    }

    // The rig was told exactly these events, in this order.
    void expectEvents (EngineRig& rig, const std::vector<engine::TimelineEvent>& expected, const char* context = "")
    {
        runMessagesUntil ([&] { return rig.timeline.size() >= expected.size(); }, 5000);
        ASSERT_EQ (rig.timeline.size(), expected.size()) << context;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (rig.timeline[i].kind, expected[i].kind) << context << ", event " << i;
            EXPECT_EQ (rig.timeline[i].sample, expected[i].sample) << context << ", event " << i;
            EXPECT_EQ (rig.timeline[i].input, expected[i].input) << context << ", event " << i;
            EXPECT_EQ (rig.timeline[i].length, expected[i].length) << context << ", event " << i;
        }
    }
}

// The device skips frames (a stalled server, an xrun): exactly that much silence goes into every
// file at that point, so sample N of every file is device frame N; before and after the rings
// have wrapped, and twice in a row.
TEST (RecorderTimeline, SkippedFramesAreSilenceOfTheirLengthInEveryFile)
{
    struct Skip
    {
        juce::int64 afterFrames;   // audio delivered before it, since the last skip
        juce::int64 length;
    };
    struct Case
    {
        const char* name;
        std::vector<Skip> skips;
        juce::int64 tail;
    };
    const Case cases[] = {
        { "one gap, rings not yet wrapped", { { 48000, 1000 } }, 9600 },
        { "a gap after the rings wrapped", { { 6 * 48000, 4096 } }, 9600 },
        { "gaps a block apart, and one of an odd length", { { 9600, 512 }, { 512, 333 }, { 1024, 7 } }, 4800 },
    };

    for (const auto& c : cases)
    {
        EngineRig rig;
        const auto take = rig.take ({ 0, 3, 7 }, 24);
        ASSERT_TRUE (rig.recorder.start (take).started) << c.name;

        struct Silence { juce::int64 from, to; };
        std::vector<Silence> silences;
        for (const auto& skip : c.skips)
        {
            pumpToneSteadily (rig, skip.afterFrames);
            silences.push_back ({ rig.device->framesDelivered, rig.device->framesDelivered + skip.length });
            rig.device->skipFrames (skip.length);
        }
        pumpToneSteadily (rig, c.tail);
        const auto total = rig.device->framesDelivered;

        const auto& closed = rig.stopAndWait();
        for (const auto& file : closed.files)
            EXPECT_EQ (file.samples, total) << c.name;

        const auto frames = expectToneOrSilence (take, [&] (int, juce::int64 n)
        {
            return std::any_of (silences.begin(), silences.end(), [n] (const Silence& s) { return n >= s.from && n < s.to; });
        });
        EXPECT_EQ (frames, total) << c.name;

        std::vector<engine::TimelineEvent> gaps;
        for (const auto& s : silences)
            gaps.push_back ({ Kind::gap, s.from, -1, s.to - s.from });
        expectEvents (rig, gaps, c.name);
    }
}

// An input that loses its connection records silence in its own file, in its place, while the
// others go on untouched; both changes are told with the sample they happened at, and so is an
// input that has no connection when the take starts.
TEST (RecorderTimeline, AnInputWithoutAConnectionIsSilenceInItsOwnFileOnly)
{
    EngineRig rig;
    rig.device->setInputConnected (5, false);
    const auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);

    pumpToneSteadily (rig, 4800);
    rig.device->setInputConnected (2, false);
    pumpToneSteadily (rig, 9600);
    rig.device->setInputConnected (2, true);
    pumpToneSteadily (rig, 4800);
    rig.stopAndWait();

    expectToneOrSilence (take, [] (int channel, juce::int64 n) { return channel == 5 || (channel == 2 && n >= 4800 && n < 14400); });

    expectEvents (rig, { { Kind::inputDisconnected, 0, 5, 0 },
                         { Kind::inputDisconnected, 4800, 2, 0 },
                         { Kind::inputReconnected, 14400, 2, 0 } });
    EXPECT_TRUE (rig.halts.empty());
}

// Xruns the device reports are told with their count; a take with none of these says nothing.
TEST (RecorderTimeline, XRunsAreToldAndACleanTakeTellsNothing)
{
    EngineRig rig;
    const auto take = rig.take ({ 0, 1 }, 16);

    rig.device->addXRuns (3);   // before the take: not the take's
    rig.pumpTone (512);
    ASSERT_TRUE (rig.recorder.start (take).started);
    pumpToneSteadily (rig, 9600);
    rig.device->addXRuns (2);
    pumpToneSteadily (rig, 4800);
    rig.stopAndWait();

    expectEvents (rig, { { Kind::xrun, 9600, -1, 2 } });

    rig.timeline.clear();
    ASSERT_TRUE (rig.recorder.start (take).started);
    pumpToneSteadily (rig, 9600);
    rig.stopAndWait();
    runMessagesFor (100);
    EXPECT_TRUE (rig.timeline.empty());
}

// A take with a length reached through skipped frames ends there, the rest of it silence.
TEST (RecorderTimeline, ALengthReachedBySkippedFramesEndsTheTakeThere)
{
    EngineRig rig;
    auto take = rig.take ({ 0, 1 }, 16);
    take.lengthSamples = 10000;
    ASSERT_TRUE (rig.recorder.start (take).started);

    rig.pumpTone (4800);
    rig.device->skipFrames (20000);
    rig.pumpTone (512);
    EXPECT_TRUE (rig.recorder.hasReachedLength());
    rig.stopAndWait();

    EXPECT_EQ (expectToneOrSilence (take, [] (int, juce::int64 n) { return n >= 4800; }), 10000);
}

// A device that stops sending blocks (its server died, it was unplugged): the take is reported
// halted once it has been silent for the timeout, not while blocks keep coming, and its files
// end whole at the last sample that came.
TEST (RecorderTimeline, ADeviceThatStopsIsReportedAndTheFilesEndAtItsLastSample)
{
    EngineRig rig;
    rig.recorder.setDeviceLossTimeout (300);
    const auto take = rig.take ({ 0, 4 }, 24);
    ASSERT_TRUE (rig.recorder.start (take).started);

    for (int i = 0; i < 20; ++i)   // a second of blocks at the device's pace: no halt
    {
        rig.pumpTone (2400);
        runMessagesFor (50);
    }
    EXPECT_TRUE (rig.halts.empty());

    const auto stoppedAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (rig.waitForHalt (5000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - stoppedAt, 250u);
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::deviceLost);
    EXPECT_EQ (rig.halts[0].numFiles, 2);

    rig.pumpTone (4800);   // a device that comes back adds nothing to a take reported lost
    rig.stopAndWait();
    EXPECT_EQ (expectToneOrSilence (take, [] (int, juce::int64) { return false; }), 20 * 2400);
}

// A device that tells its end (a JACK server that goes away) is lost when it says so, not when
// it merely stalls (a JACK server waiting out a client that crashed, then going on).
TEST (RecorderTimeline, ADeviceThatTellsItsEndIsLostWhenItSaysSoNotWhenItStalls)
{
    EngineRig rig;
    rig.recorder.setDeviceLossTimeout (300);
    rig.startDeviceThatTellsItsEnd();
    const auto take = rig.take ({ 0, 4 }, 24);
    ASSERT_TRUE (rig.recorder.start (take).started);

    rig.pumpTone (4800);
    runMessagesFor (1000);   // a stall: no block for a second
    EXPECT_TRUE (rig.halts.empty());
    rig.pumpTone (4800);

    rig.device->end();
    ASSERT_TRUE (rig.waitForHalt (2000));
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::deviceLost);
    rig.stopAndWait();
    EXPECT_EQ (expectToneOrSilence (take, [] (int, juce::int64) { return false; }), 9600);
}

// A device that has told its end and is started again (its server came back) is used again: the
// end is told once to the listeners, and the next take records whole, with no halt.
TEST (RecorderTimeline, ADeviceThatEndedAndStartsAgainRecordsAgain)
{
    EngineRig rig;
    rig.startDeviceThatTellsItsEnd();
    const auto take = rig.take ({ 0, 4 }, 24);
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (4800);

    rig.device->end();
    rig.device->end();   // told twice by the device: once to the listeners
    ASSERT_TRUE (rig.waitForHalt (2000));
    rig.stopAndWait();
    EXPECT_TRUE (rig.recorder.hasDeviceEnded());
    runMessagesFor (100);
    EXPECT_EQ (rig.devicesEnded, 1);

    rig.device->stop();
    rig.device->framesDelivered = 0;   // a server started again: its clock begins again
    rig.device->start (&rig.recorder);
    EXPECT_FALSE (rig.recorder.hasDeviceEnded());
    rig.halts.clear();
    rig.recordInto (juce::File::createTempFile ("again"));
    const auto again = rig.take ({ 0, 4 }, 24);
    ASSERT_TRUE (rig.recorder.start (again).started);
    for (int i = 0; i < 6; ++i)   // longer than the disk thread takes to look at the device
    {
        rig.pumpTone (2400);
        runMessagesFor (50);
    }
    rig.stopAndWait();
    EXPECT_TRUE (rig.halts.empty());
    EXPECT_EQ (expectToneOrSilence (again, [] (int, juce::int64) { return false; }), 6 * 2400);
}

// The device's frame clock jumps where no gap can be: backwards (a server restarted under the
// client), forward by 2^32 - k (the same step as k back, on JACK's 32-bit clock read the other
// way), or further forward than the longest gap. Each is told as a discontinuity of that length
// at its sample, and the take goes on from the new clock with no silence for it (written as a gap,
// 2^32 frames would be 12.9 GB of silence per file).
TEST (RecorderTimeline, AClockJumpThatIsNoGapIsADiscontinuityWithNoSilence)
{
    constexpr juce::int64 k = 1000;
    struct Case
    {
        const char* name;
        juce::int64 jump;
    };
    const Case cases[] = {
        { "stepped back by k", -k },
        { "stepped forward by 2^32 - k", ((juce::int64) 1 << 32) - k },
        { "forward past the longest gap", (juce::int64) ((engine::Recorder::maxGapSeconds + engine::Recorder::maxGapSlackSeconds + 1.0) * 48000.0) },
    };

    for (const auto& c : cases)
    {
        EngineRig rig;
        const auto take = rig.take ({ 0, 3 }, 24);
        ASSERT_TRUE (rig.recorder.start (take).started) << c.name;

        pumpToneSteadily (rig, 9600);
        rig.device->skipFrames (c.jump);
        pumpToneSteadily (rig, 4800);
        const auto& closed = rig.stopAndWait();
        for (const auto& file : closed.files)
            EXPECT_EQ (file.samples, 14400) << c.name;

        // Sample n holds device frame n up to the jump, then frame n + jump: nothing in between.
        for (int channel : take.channels)
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            ASSERT_EQ (wav.numFrames(), 14400) << c.name;
            for (size_t n = 0; n < wav.samples.size(); ++n)
            {
                const auto frame = (juce::int64) n + (n >= 9600 ? c.jump : 0);
                if (wav.samples[n] != WavFile::expectedCode (tone::sample ((std::uint64_t) frame, channel), 24))
                {
                    ADD_FAILURE() << c.name << ": channel " << channel << " sample " << n << " is not device frame " << frame;
                    break;
                }
            }
        }

        expectEvents (rig, { { Kind::discontinuity, 9600, -1, c.jump } }, c.name);
    }
}

// A device that stalls for 90 s by its own clock (past the 60 s any jump may be) and skips those
// frames: the time that passed makes the gap plausible, so it is silence of exactly its length in
// the file and told as a gap, not a discontinuity.
TEST (RecorderTimeline, AGapLongerThanAMinuteThatTookAsLongIsSilenceOfItsLength)
{
    EngineRig rig;
    const auto take = rig.take ({ 1 }, 16);
    ASSERT_TRUE (rig.recorder.start (take).started);

    constexpr juce::int64 gap = 90 * 48000;
    pumpToneSteadily (rig, 9600);
    rig.device->skipFrames (gap);
    rig.device->arrivalAheadMs += 90000;
    pumpToneSteadily (rig, 4800);
    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 1u);
    EXPECT_EQ (closed.files[0].samples, 9600 + gap + 4800);
    expectEvents (rig, { { Kind::gap, 9600, -1, gap } }, "a stall of 90 s");

    const auto wav = WavFile::read (take.fileFor (1));
    ASSERT_EQ (wav.numFrames(), 9600 + gap + 4800);
    const auto silent = std::count (wav.samples.begin() + 9600, wav.samples.begin() + 9600 + gap, 0);
    EXPECT_EQ (silent, gap);
    EXPECT_EQ (wav.samples[(size_t) (9600 + gap)], WavFile::expectedCode (tone::sample ((std::uint64_t) (9600 + gap), 1), 16));
}

// A device that tells its end (a JACK server) and stops calling back without ending: past the
// stall threshold the stall is told once, with the take's sample and how long it has lasted; the
// blocks that come again are told with the stall's length and the take goes on whole. Stopped
// while the device never calls again, the take still closes with every file whole.
TEST (RecorderTimeline, AStallIsToldOnceAndStopClosesTheTakeWhileTheDeviceNeverCallsAgain)
{
    EngineRig rig;
    rig.recorder.setDeviceLossTimeout (300);   // silence is no end for this device
    rig.recorder.setStallReportTime (300);
    rig.startDeviceThatTellsItsEnd();
    const auto take = rig.take ({ 0, 1, 5 }, 24);
    const auto started = rig.recorder.start (take);
    ASSERT_TRUE (started.started);

    const auto stallCount = [&rig]
    {
        return std::count_if (rig.timeline.begin(), rig.timeline.end(), [] (const engine::TimelineEvent& e) { return e.kind == Kind::stall; });
    };

    pumpToneSteadily (rig, 9600);
    const auto stalled = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessagesUntil ([&] { return stallCount() == 1; }, 5000)) << "the stall was not told";
    EXPECT_GE (juce::Time::getMillisecondCounter() - stalled, 300u);
    runMessagesFor (600);   // still stalled: not told again
    EXPECT_EQ (stallCount(), 1);

    pumpToneSteadily (rig, 4800);
    ASSERT_TRUE (runMessagesUntil ([&] { return rig.timeline.size() >= 2; }, 5000));
    EXPECT_EQ (rig.timeline[1].kind, Kind::resumed);
    EXPECT_EQ (rig.timeline[1].sample, 9600);
    EXPECT_GE (rig.timeline[1].length, 900);

    // The second stall is told again; the device never calls back, and Stop closes the take.
    ASSERT_TRUE (runMessagesUntil ([&] { return stallCount() == 2; }, 5000)) << "the second stall was not told";
    EXPECT_EQ (rig.timeline[0].sample, 9600);
    EXPECT_GE (rig.timeline[0].length, 300);
    EXPECT_EQ (rig.timeline[2].sample, 14400);
    EXPECT_TRUE (rig.halts.empty());
    // Each event names its take, as the remote page files them by it.
    for (const auto& e : rig.timeline)
        EXPECT_EQ (e.take, started.number) << "event of kind " << (int) e.kind;

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 3u);
    for (const auto& file : closed.files)
    {
        EXPECT_EQ (file.samples, 14400);
        EXPECT_FALSE (file.cutShort);
    }
    EXPECT_EQ (expectToneOrSilence (take, [] (int, juce::int64) { return false; }), 14400);
    EXPECT_EQ (rig.recorder.getNumTakesClosing(), 0);
}
