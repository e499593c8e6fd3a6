#include <gtest/gtest.h>

#include "cli/Align.h"
#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "support/AlignFixture.h"

using namespace alignTest;

// A recorder on UTC and one two hours east, on one wall clock, just before midnight UTC (so the
// second's local date is the next day): their takes line up in UTC, by the offset each file
// carries, as if both had been on one zone; the copies keep each source's zone, line up again,
// and hold the same samples.
TEST_F (AlignFixture, TakesMadeInTwoZonesLineUpInUtc)
{
    const auto clockA = december16th2026 * 1000000 + (24 * 3600 - 2) * (juce::int64) 1000000;   // 23:59:58 UTC
    const auto clockB = clockA + 1300000;   // 62400 samples later
    Machine a (root.getChildFile ("utc"), clockA, clockA);
    Machine b (root.getChildFile ("east"), clockB, clockA);
    a.record (1000, 96000);        // shared samples 1000 .. 97000, from 23:59:58.02 UTC
    {
        const ScopedTimeZone east ("XYZ-2");
        b.record (5000, 48000);    // shared samples 67400 .. 115400, from 01:59:59.40 on the 17th there
    }

    auto takes = takesIn ({ "utc", "east" });
    ASSERT_EQ (takes.size(), 2u);
    EXPECT_EQ (takes[0].date, "2026-12-16");
    EXPECT_EQ (takes[0].utcOffsetSeconds, 0);
    EXPECT_EQ (takes[1].date, "2026-12-17");
    EXPECT_EQ (takes[1].utcOffsetSeconds, 7200);
    EXPECT_FALSE (cli::comparesLocalClocks (takes, false));

    const auto written = lineUpAndTrimTheSharedStretch (takes, root.getChildFile ("aligned"));
    ASSERT_EQ (written.size(), 2);

    for (const char* name : { "Track01.wav", "Track03.wav" })
    {
        const int channel = juce::String (name).substring (5, 7).getIntValue() - 1;

        // Each copy starts at the shared stretch's first sample, on its source's local clock,
        // and says which zone that is; its track number is its source's.
        const auto copyA = engine::readTakeFile (written[0].getChildFile (name));
        const auto copyB = engine::readTakeFile (written[1].getChildFile (name));
        EXPECT_EQ (copyA.date, "2026-12-16") << name;
        EXPECT_EQ (copyA.timeReference, (24 * 3600 - 2) * (juce::int64) 48000 + 67400) << name;
        EXPECT_EQ (copyA.utcOffsetSeconds, 0) << name;
        EXPECT_EQ (copyB.date, "2026-12-17") << name;
        EXPECT_EQ (copyB.timeReference, (2 * 3600 - 2) * (juce::int64) 48000 + 67400) << name;
        EXPECT_EQ (copyB.utcOffsetSeconds, 7200) << name;
        EXPECT_EQ (copyB.trackNumber, channel + 1) << name;
        EXPECT_EQ (metadataOf (written[1].getChildFile (name))[juce::WavAudioFormat::bwavOriginationTime], "01:59:59") << name;
    }

    // The copies line up again, from the same sample.
    auto copies = takesIn ({ "aligned" });
    ASSERT_EQ (copies.size(), 2u);
    juce::String error;
    const auto again = cli::startOffsets (copies, error);
    ASSERT_TRUE (again.has_value()) << error;
    EXPECT_EQ (*again, (std::vector<juce::int64> { 0, 0 }));
}

// On the night the clocks go forward (2026-03-29, 01:00 UTC in central Europe) a take started at
// 01:59:58 CET and one at 03:00:00 CEST are 2 s apart, not an hour: they line up and trim to the
// stretch they share. Told they share a zone, align compares the local clocks as written.
TEST_F (AlignFixture, TakesEitherSideOfAChangeOfSummerTimeLineUp)
{
    const ScopedTimeZone central ("CET-1CEST,M3.5.0,M10.5.0/3");
    constexpr juce::int64 march29th2026 = 1774742400;
    const auto before = (march29th2026 + 3600 - 2) * 1000000;   // 00:59:58 UTC, 01:59:58 CET
    Machine a (root.getChildFile ("winter"), before, before);
    Machine b (root.getChildFile ("summer"), before + 2000000, before);   // 01:00:00 UTC, 03:00:00 CEST
    a.record (0, 4 * 48000);
    b.record (0, 48000);

    auto takes = takesIn ({ "winter", "summer" });
    ASSERT_EQ (takes.size(), 2u);
    EXPECT_EQ (takes[0].utcOffsetSeconds, 3600);
    EXPECT_EQ (takes[1].utcOffsetSeconds, 7200);
    EXPECT_EQ (takes[1].timeReference, 3 * 3600 * 48000);

    juce::String error;
    const auto offsets = cli::startOffsets (takes, error);
    ASSERT_TRUE (offsets.has_value()) << error;
    EXPECT_EQ (*offsets, (std::vector<juce::int64> { 0, 2 * 48000 }));

    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error);
    ASSERT_TRUE (written.has_value()) << error;
    const auto fromA = WavFile::read ((*written)[0].getChildFile ("Track01.wav"));
    const auto fromB = WavFile::read ((*written)[1].getChildFile ("Track01.wav"));
    ASSERT_EQ (fromA.samples.size(), 48000u);
    EXPECT_TRUE (fromA.samples == fromB.samples);
    EXPECT_EQ (fromA.samples.front(), WavFile::expectedCode (tone::sample (2 * 48000, 0), 24));
    EXPECT_EQ (engine::readTakeFile ((*written)[0].getChildFile ("Track01.wav")).timeReference, 2 * 3600 * 48000);   // 02:00:00 CET
    EXPECT_EQ (engine::readTakeFile ((*written)[0].getChildFile ("Track01.wav")).utcOffsetSeconds, 3600);

    // By the local clocks (the option's word for takes without zones) they are an hour apart.
    EXPECT_TRUE (cli::comparesLocalClocks (takes, true));
    const auto local = cli::startOffsets (takes, error, true);
    ASSERT_TRUE (local.has_value()) << error;
    EXPECT_EQ ((*local)[1], (3600 + 2) * (juce::int64) 48000);
}

// Takes that do not all say their zone (files written before they carried it, or by another
// recorder) are not lined up on a guess: align names the take, gives the option and ends with
// the usage status; with the option it lines them up by their local clocks. A take alone needs
// no zone. A take whose files give two zones is not one take.
TEST_F (AlignFixture, TakesWithoutAZoneAreRefusedUnlessSaidToShareOne)
{
    const auto clock = Machine::epochMicros;
    writeTakeWithoutZone (root.getChildFile ("old1"), clock, 0, 48000);
    writeTakeWithoutZone (root.getChildFile ("old2"), clock + 500000, 24000, 48000);
    Machine fresh (root.getChildFile ("new"), clock);
    fresh.record (12000, 48000);

    juce::String error;
    for (auto folders : { std::initializer_list<const char*> { "old1", "old2" }, std::initializer_list<const char*> { "new", "old2" } })
    {
        const auto takes = takesIn (folders);
        error.clear();
        EXPECT_FALSE (cli::startOffsets (takes, error).has_value());
        EXPECT_TRUE (error.contains (root.getChildFile (folders.begin()[0] == juce::String ("new") ? "old2" : "old1").getFullPathName()
                                     + " does not say which zone")) << error;
        EXPECT_TRUE (error.contains ("give --same-zone")) << error;
        EXPECT_FALSE (cli::trimTakes (takes, root.getChildFile ("refused"), error).has_value());
        EXPECT_FALSE (root.getChildFile ("refused").exists());

        const auto offsets = cli::startOffsets (takes, error, true);
        ASSERT_TRUE (offsets.has_value()) << error;
    }

    // Told they share a zone: by the local clocks, and the copies hold the same samples.
    const auto old = takesIn ({ "old1", "old2" });
    EXPECT_EQ (*cli::startOffsets (old, error, true), (std::vector<juce::int64> { 0, 24000 }));
    const auto written = cli::trimTakes (old, root.getChildFile ("aligned"), error, true);
    ASSERT_TRUE (written.has_value()) << error;
    EXPECT_TRUE (WavFile::read ((*written)[0].getChildFile ("Track01.wav")).samples
                 == WavFile::read ((*written)[1].getChildFile ("Track01.wav")).samples);
    EXPECT_EQ (engine::readTakeFile ((*written)[0].getChildFile ("Track01.wav")).utcOffsetSeconds, std::nullopt);

    // The command: the usage status and the reason, then lined up with the option.
    cli::AlignOptions options;
    options.folders = { root.getChildFile ("old1").getFullPathName(), root.getChildFile ("new").getFullPathName() };
    EXPECT_EQ (cli::align (options), cli::usageError);
    options.sameZone = true;
    EXPECT_EQ (cli::align (options), cli::ok);

    // One take alone.
    EXPECT_TRUE (cli::startOffsets (takesIn ({ "old1" }), error).has_value()) << error;

    // A take whose files give two zones.
    const auto mixed = root.getChildFile ("mixed");
    ASSERT_TRUE (mixed.createDirectory());
    for (int hours : { 0, 1 })
    {
        engine::IxmlFields fields { "Track", "", hours + 1 };
        fields.utcOffsetSeconds = hours * 3600;
        auto writer = engine::TakeFileWriter::create (mixed.getChildFile ("Track0" + juce::String (hours + 1) + ".wav"), rate, 24, {},
                                              engine::broadcastWaveMetadata ("a test", clock, rate), engine::ixmlChunk (fields));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->close());
    }
    EXPECT_TRUE (cli::findTakes (mixed, error).empty());
    EXPECT_TRUE (error.contains ("differ in rate, bits, start time or zone: not one take")) << error;
}
