#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/BroadcastWave.h"
#include "engine/TakesOnDisk.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/TestDisks.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds

    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }
}

// The time reference is the samples since local midnight at the file's rate, and the date and
// time are those of local time: in two zones, on the stroke of midnight, within the last
// microsecond of a day, and before 1970.
TEST (BroadcastWave, AStartIsSamplesSinceLocalMidnightWithItsLocalDateAndTime)
{
    struct Case
    {
        const char* zone;
        juce::int64 micros;
        double rate;
        juce::int64 timeReference;
        const char* date;
        const char* time;
    };

    const Case cases[] = {
        { "UTC0", december16th2026 * 1000000, 48000.0, 0, "2026-12-16", "00:00:00" },
        { "UTC0", december16th2026 * 1000000 + 62192164250, 48000.0, 2985223884, "2026-12-16", "17:16:32" },
        { "UTC0", december16th2026 * 1000000 + 1500000, 44100.0, 66150, "2026-12-16", "00:00:01" },
        { "UTC0", december16th2026 * 1000000 - 10, 96000.0, 8294399999, "2026-12-15", "23:59:59" },
        { "XYZ-2", december16th2026 * 1000000 + (23 * 3600 + 1800) * (juce::int64) 1000000, 48000.0, 5400 * 48000, "2026-12-17", "01:30:00" },
        { "XYZ+5", december16th2026 * 1000000, 48000.0, 19 * 3600 * (juce::int64) 48000, "2026-12-15", "19:00:00" },
        { "UTC0", -1000000, 48000.0, 86399 * (juce::int64) 48000, "1969-12-31", "23:59:59" },
    };

    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        const auto start = engine::broadcastStartAt (c.micros, c.rate);
        const auto context = juce::String (c.zone) + " " + juce::String (c.micros);
        EXPECT_EQ (start.timeReference, c.timeReference) << context;
        EXPECT_EQ (start.date, c.date) << context;
        EXPECT_EQ (start.time, c.time) << context;
    }
}

// With Broadcast Wave each file's bext chunk carries the start of the take's first sample on the
// device's clock (not when the take was asked to start), its device and input, and the program;
// the audio is the same as without. Without it the files hold no metadata chunk at all.
TEST (BroadcastWave, EachFileCarriesTheTakesFirstSampleTimeAndItsInput)
{
    const ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.device->clockStartMicros = december16th2026 * 1000000 + 3600 * (juce::int64) 1000000;   // 01:00:00 at frame 0
    rig.pumpTone (4096);   // the device has run a while before the take

    for (bool broadcastWave : { true, false })
    {
        auto take = rig.take ({ 0, 2, 7 }, 24, broadcastWave ? "Stamped" : "Plain");
        take.broadcastWave = broadcastWave;
        const auto firstFrame = rig.device->framesDelivered;
        ASSERT_TRUE (rig.recorder.start (take).started);
        rig.pumpTone (48000);
        rig.stopAndWait();

        for (int channel : take.channels)
        {
            const auto file = take.fileFor (channel);
            const auto metadata = metadataOf (file);
            const auto context = file.getFileName();

            if (broadcastWave)
            {
                // The framework's chunks for the start, then ours with the zone of its local time.
                EXPECT_EQ (wavChunkIds (file), juce::StringArray ({ "JUNK", "fmt ", "bext", "JUNK", "iXML", "JUNK", "data" })) << context;
                EXPECT_EQ (engine::readTakeFile (file).utcOffsetSeconds, 0) << context;
                EXPECT_EQ (metadata[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue(), 3600 * 48000 + firstFrame) << context;
                EXPECT_EQ (metadata[juce::WavAudioFormat::bwavOriginationDate], "2026-12-16") << context;
                EXPECT_EQ (metadata[juce::WavAudioFormat::bwavOriginationTime], "01:00:00") << context;
                EXPECT_EQ (metadata[juce::WavAudioFormat::bwavOriginator], "Brivel Recorder") << context;
                EXPECT_EQ (metadata[juce::WavAudioFormat::bwavDescription],
                           "Test - Eight, input " + juce::String (channel + 1) + " (in " + juce::String (channel + 1) + ")") << context;
            }
            else
            {
                EXPECT_EQ (wavChunkIds (file), juce::StringArray ({ "JUNK", "fmt ", "data" })) << context;
            }

            expectToneFile (file, channel, 24, 48000, 48000, firstFrame);
        }
    }
}

// A device without a clock of its own: the start is learnt from when its blocks arrived (this
// device's blocks come faster than real time, so up to their length before the first arrived).
// A take stopped before its first sample still leaves valid files, stamped with the stop.
TEST (BroadcastWave, WithoutTheDevicesClockTheStartIsWhenTheFirstBlockArrived)
{
    EngineRig rig;

    for (bool anySample : { true, false })
    {
        auto take = rig.take ({ 1 }, 16, anySample ? "Clockless" : "Empty");
        take.broadcastWave = true;
        const auto before = engine::wallClockMicros();
        ASSERT_TRUE (rig.recorder.start (take).started);
        if (anySample)
            rig.pumpTone (2048);
        const auto after = engine::wallClockMicros();
        rig.stopAndWait();

        const auto metadata = metadataOf (take.fileFor (1));
        const auto reference = metadata[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
        const auto low = engine::broadcastStartAt (before - 2048 * 1000000 / 48000 - 1000, 48000.0).timeReference;
        const auto high = engine::broadcastStartAt (after + 2000000, 48000.0).timeReference;   // the empty take: stamped at its close
        EXPECT_TRUE (reference >= low && reference <= high) << reference << " not in " << low << ".." << high;
        EXPECT_EQ (WavFile::read (take.fileFor (1)).samples.size(), anySample ? 2048u : 0u);
    }
}

// The start time comes from the device's frame clock as it settles over the take's first second:
// blocks that arrive late (their thread woken late, the first ones most of all) do not move it.
// The headers, which carry it, are written once it has settled.
TEST (BroadcastWave, LateBlocksDoNotMoveTheStart)
{
    const ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.device->clockStartMicros = december16th2026 * 1000000;
    juce::Random random (7);
    rig.device->lateness = [&random] (juce::int64 frame)
    {
        if (frame < 48000 + 4096)
            return (juce::int64) 3000;   // the take's first blocks: 3 ms late
        return random.nextInt (5) == 0 ? (juce::int64) random.nextInt (20) : (juce::int64) random.nextInt (2000);
    };
    rig.pumpTone (48000);   // the device was opened a second ago

    auto take = rig.take ({ 0 });
    take.broadcastWave = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (24000);
    runMessagesFor (300);
    EXPECT_EQ (take.fileFor (0).getSize(), 0) << "the header was written before the start time settled";
    rig.pumpTone (48000);
    rig.stopAndWait();

    const auto reference = metadataOf (take.fileFor (0))[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
    EXPECT_NEAR ((double) reference, 48000.0, 1.0);   // frame 48000, within a sample (20 us of lateness)
}

// A device that tells its blocks' times but can't read its clock for the take's first block: the
// start is learnt from when the blocks arrive (here, on time) and the take says so once, instead
// of stamping the time the header was due.
TEST (BroadcastWave, AClockThatCantBeReadFallsBackOnceToTheArrivalsAndSaysSo)
{
    const ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.device->clockStartMicros = december16th2026 * 1000000;
    rig.device->clockUnreadable = true;
    rig.pumpTone (48000);   // the device was opened a second ago

    auto take = rig.take ({ 0 });
    take.broadcastWave = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (3 * 48000);
    rig.stopAndWait();

    const auto reference = metadataOf (take.fileFor (0))[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
    EXPECT_NEAR ((double) reference, 48000.0, 1.0);
    const auto told = std::count_if (rig.timeline.begin(), rig.timeline.end(),
                                     [] (const auto& e) { return e.kind == engine::TimelineEvent::Kind::startFromArrivals; });
    EXPECT_EQ (told, 1);
}

// A Broadcast Wave take that fills its disk: every file stays valid with its bext chunk, its
// header counts the frames it holds, and all end at the same sample.
TEST (BroadcastWave, ATakeThatFillsTheDiskKeepsValidFilesWithTheirStart)
{
    SmallDisk disk { "1m" };
    if (! disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the full-disk path is not tested here";

    const ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.recordInto (disk.folder.getChildFile ("takes"));
    rig.device->clockStartMicros = december16th2026 * 1000000;
    auto take = rig.take ({ 0, 1, 2, 3, 4, 5, 6, 7 }, 16);
    take.broadcastWave = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpUntilHalted (400);
    ASSERT_FALSE (rig.halts.empty()) << "the full disk went unnoticed";
    rig.stopAndWait();

    // Every file as long as the first, the tone to its end, its header counting what it holds.
    const auto frames = WavFile::read (take.fileFor (0)).numFrames();
    for (int channel : take.channels)
    {
        expectToneFile (take.fileFor (channel), channel, 16, 48000, frames);
        EXPECT_EQ (metadataOf (take.fileFor (channel))[juce::WavAudioFormat::bwavTimeReference], "0") << channel;
    }
    EXPECT_GT (frames, 0);
}

// The offset from UTC is that of the start instant itself, not of the moment the file is written:
// either side of the changes to and from summer time (the last Sundays of March and October at
// 01:00 UTC in central Europe), in a zone west of UTC, and one of a quarter hour.
TEST (BroadcastWave, TheStartCarriesItsOwnInstantsOffsetFromUtc)
{
    constexpr juce::int64 march29th2026 = 1774742400;     // 2026-03-29 00:00:00 UTC, in seconds
    constexpr juce::int64 october25th2026 = 1792886400;   // 2026-10-25 00:00:00 UTC
    const char* central = "CET-1CEST,M3.5.0,M10.5.0/3";

    struct Case
    {
        const char* zone;
        juce::int64 seconds;
        int offset;
        const char* date;
        const char* time;
        const char* text;
    };
    const Case cases[] = {
        { central, march29th2026 + 3599, 3600, "2026-03-29", "01:59:59", "+01:00" },
        { central, march29th2026 + 3601, 7200, "2026-03-29", "03:00:01", "+02:00" },
        { central, october25th2026 + 3599, 7200, "2026-10-25", "02:59:59", "+02:00" },
        { central, october25th2026 + 3601, 3600, "2026-10-25", "02:00:01", "+01:00" },
        { "XYZ+5", december16th2026 + 3600, -5 * 3600, "2026-12-15", "20:00:00", "-05:00" },
        { "XYZ-5:45", december16th2026, 5 * 3600 + 45 * 60, "2026-12-16", "05:45:00", "+05:45" },
        { "UTC0", december16th2026, 0, "2026-12-16", "00:00:00", "+00:00" },
    };

    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        const auto start = engine::broadcastStartAt (c.seconds * 1000000 + 250000, 48000.0);
        const auto context = juce::String (c.zone) + " " + juce::String (c.seconds);
        EXPECT_EQ (start.utcOffsetSeconds, c.offset) << context;
        EXPECT_EQ (start.date, c.date) << context;
        EXPECT_EQ (start.time, c.time) << context;
        EXPECT_EQ (engine::utcOffsetText (start.utcOffsetSeconds), c.text) << context;
        EXPECT_EQ (engine::parseUtcOffset (c.text), c.offset) << context;
    }
}

// An offset's text reads back to its seconds; what is no offset reads as none.
TEST (BroadcastWave, AnOffsetsTextReadsBackOrIsNone)
{
    for (int seconds : { 0, 3600, -3600, 7200, -5 * 3600 - 1800, 5 * 3600 + 45 * 60, 14 * 3600, -12 * 3600, 53 * 60 + 28 })
        EXPECT_EQ (engine::parseUtcOffset (engine::utcOffsetText (seconds)), seconds) << engine::utcOffsetText (seconds);

    EXPECT_EQ (engine::utcOffsetText (53 * 60 + 28), "+00:53:28");
    EXPECT_EQ (engine::parseUtcOffset ("Z"), 0);
    EXPECT_EQ (engine::parseUtcOffset (" -03:30 "), -3 * 3600 - 1800);

    for (const char* none : { "", "01:00", "+1:00", "+01", "+01:60", "+24:00", "+01:00:60", "+0a:00", "+01:00:00:00", "--01:00", "3600" })
        EXPECT_FALSE (engine::parseUtcOffset (none).has_value()) << none;
}

// A start moved back by a pre-roll stays on its instant's clock: date, count and offset tell the
// first sample's instant to the sample, also when the pre-roll passes midnight or a change of
// summer time (where the earlier instant's own date and time would disagree with the count).
TEST (BroadcastWave, AStartMovedBackByAPreRollTellsItsFirstSamplesInstant)
{
    constexpr juce::int64 march29th2026 = 1774742400;   // 2026-03-29 00:00:00 UTC, in seconds
    constexpr double rate = 48000.0;
    const char* central = "CET-1CEST,M3.5.0,M10.5.0/3";

    struct Case
    {
        const char* zone;
        juce::int64 seconds;   // the take's own first sample, whole seconds since 1970
        juce::int64 preRoll;   // samples
        const char* date;
        const char* time;
        int offset;
    };
    const Case cases[] = {
        { "UTC0", december16th2026 + 3600, 2 * 48000 + 17, "2026-12-16", "00:59:57", 0 },
        { "UTC0", december16th2026 + 1, 3 * 48000, "2026-12-15", "23:59:58", 0 },                      // past midnight
        { central, march29th2026 + 3601, 2 * 48000, "2026-03-29", "02:59:59", 7200 },                  // past 02:00 CET -> 03:00 CEST
        { "XYZ-2", december16th2026 - 2 * 3600 + 10, 30 * 48000, "2026-12-15", "23:59:40", 7200 },     // local midnight, east of UTC
        { "XYZ+5", december16th2026 + 5 * 3600, 1, "2026-12-15", "23:59:59", -5 * 3600 },             // one sample, west of UTC
    };

    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        const auto micros = c.seconds * 1000000;
        const auto at = engine::broadcastStartAt (micros, rate);
        const auto start = engine::broadcastStartBefore (micros, rate, c.preRoll);
        const auto context = juce::String (c.zone) + " " + juce::String (c.seconds) + " less " + juce::String (c.preRoll);
        EXPECT_EQ (start.date, c.date) << context;
        EXPECT_EQ (start.time, c.time) << context;
        EXPECT_EQ (start.utcOffsetSeconds, c.offset) << context;

        // The instant in UTC samples: the date's midnight, the count, less the offset.
        const auto dayOf = [] (const juce::String& date)
        {
            using namespace std::chrono;
            const auto parts = juce::StringArray::fromTokens (date, "-", {});
            return (juce::int64) sys_days { year_month_day { year { parts[0].getIntValue() }, month { (unsigned) parts[1].getIntValue() },
                                                             day { (unsigned) parts[2].getIntValue() } } }.time_since_epoch().count();
        };
        const auto utcSamples = [&] (const engine::BroadcastStart& s)
        { return dayOf (s.date) * 86400 * 48000 + s.timeReference - (juce::int64) s.utcOffsetSeconds * 48000; };
        EXPECT_EQ (utcSamples (start), utcSamples (at) - c.preRoll) << context;
    }
}
