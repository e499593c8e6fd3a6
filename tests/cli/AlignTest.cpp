#include <gtest/gtest.h>

#include <cstring>
#include <juce_audio_formats/juce_audio_formats.h>
#include <unistd.h>

#include "cli/Align.h"
#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/WavFile.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds
    constexpr double rate = 48000.0;

    // One recorder of several that share a wall clock: its device's frame 0 is `clockStart`
    // samples into the shared timeline, and every device plays the tone of the shared timeline,
    // so the same instant holds the same sample in every recorder's files.
    struct Machine
    {
        Machine (const juce::File& folder, juce::int64 clockStartMicros, juce::int64 timelineStartMicros = epochMicros)
            : rig ({ "Four", 4, { 44100.0, 48000.0 } }, rate)
        {
            rig.recordInto (folder);
            rig.device->clockStartMicros = clockStartMicros;
            sharedFrameZero = (juce::int64) std::llround ((double) (clockStartMicros - timelineStartMicros) * rate / 1.0e6);
        }

        void pump (juce::int64 frames)
        {
            for (juce::int64 done = 0; done < frames; done += 512)
                rig.device->pump ((int) juce::jmin ((juce::int64) 512, frames - done), [this] (int channel, juce::int64 frame)
                                  { return tone::sample ((std::uint64_t) (sharedFrameZero + frame), channel); });
        }

        // A take of `frames` samples of channels 1 and 3, starting `after` frames from now.
        TakeDescription record (juce::int64 after, juce::int64 frames, bool broadcastWave = true, const juce::String& prefix = "Track")
        {
            pump (after);
            auto take = rig.take ({ 0, 2 }, 24, prefix);
            take.broadcastWave = broadcastWave;
            EXPECT_TRUE (rig.recorder.start (take).started);
            pump (frames);
            rig.stopAndWait();
            return take;
        }

        static constexpr juce::int64 epochMicros = december16th2026 * 1000000 + 10 * 3600 * (juce::int64) 1000000;
        EngineRig rig;
        juce::int64 sharedFrameZero = 0;
    };

    // A take as files written before they carried their zone (or by another recorder): the
    // take writer with a bext chunk and no iXML chunk, the tone of a shared timeline from
    // `firstFrame` on, channel 1 only.
    void writeTakeWithoutZone (const juce::File& folder, juce::int64 startMicros, juce::int64 firstFrame, int frames)
    {
        ASSERT_TRUE (folder.createDirectory());
        auto writer = TakeFileWriter::create (folder.getChildFile ("Track01.wav"), rate, 24, {},
                                              broadcastWaveMetadata ("another recorder", startMicros, rate));
        ASSERT_NE (writer, nullptr);
        std::vector<float> samples ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            samples[(size_t) i] = tone::sample ((std::uint64_t) (firstFrame + i), 0);
        std::vector<int> scratch ((size_t) frames);
        ASSERT_TRUE (writer->write (samples.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
        ASSERT_EQ (readTakeFile (folder.getChildFile ("Track01.wav")).utcOffsetSeconds, std::nullopt);
    }

    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

    struct AlignFixture : ::testing::Test
    {
        juce::File root = juce::File::createTempFile ("align");
        ScopedTimeZone zone { "UTC0" };

        AlignFixture() { root.createDirectory(); }
        ~AlignFixture() override { root.deleteRecursively(); }

        // Two recorders' takes of the tone whose shared stretch runs from sample 67400 to 97000
        // (the first's starts at 1000, the second's at 67400): they line up 66400 samples apart
        // and trim into `out` to copies of the same samples, from 67400, for tracks 1 and 3.
        // The copies' folders, for the checks a test adds.
        juce::Array<juce::File> lineUpAndTrimTheSharedStretch (const std::vector<cli::TakeOnDisk>& takes, const juce::File& out)
        {
            juce::String error;
            const auto offsets = cli::startOffsets (takes, error);
            EXPECT_TRUE (offsets.has_value()) << error;
            if (offsets.has_value())
            {
                EXPECT_EQ (*offsets, (std::vector<juce::int64> { 0, 67400 - 1000 }));
            }

            const auto written = cli::trimTakes (takes, out, error);
            EXPECT_TRUE (written.has_value()) << error;
            if (! written.has_value() || written->size() != 2)
            {
                ADD_FAILURE() << "not two copies";
                return {};
            }

            for (const char* name : { "Track01.wav", "Track03.wav" })
            {
                const auto fromA = WavFile::read ((*written)[0].getChildFile (name));
                const auto fromB = WavFile::read ((*written)[1].getChildFile (name));
                EXPECT_EQ (fromA.samples.size(), (size_t) (97000 - 67400)) << name;
                EXPECT_TRUE (fromA.samples == fromB.samples) << name << ": the trimmed takes differ";
                const int channel = juce::String (name).substring (5, 7).getIntValue() - 1;
                if (! fromA.samples.empty())
                {
                    EXPECT_EQ (fromA.samples.front(), WavFile::expectedCode (tone::sample (67400, channel), 24)) << name;
                }
            }
            return *written;
        }

        std::vector<cli::TakeOnDisk> takesIn (std::initializer_list<const char*> folders)
        {
            std::vector<cli::TakeOnDisk> takes;
            for (const auto* name : folders)
            {
                juce::String error;
                auto found = cli::findTakes (root.getChildFile (name), error);
                EXPECT_FALSE (found.empty()) << error;
                for (auto& take : found)
                    takes.push_back (std::move (take));
            }
            return takes;
        }
    };
}

// Two recorders on one wall clock, their devices started 1.3 s apart and their takes at other
// moments again: each take's offset is where it starts on the shared timeline, and the trimmed
// copies are the same samples, sample for sample, from the latest start to the earliest end.
TEST_F (AlignFixture, TakesFromSeveralRecordersLineUpAndTrimToTheStretchTheyShare)
{
    const auto clockA = Machine::epochMicros;
    const auto clockB = Machine::epochMicros + 1300000;   // 62400 samples later
    Machine a (root.getChildFile ("machineA"), clockA);
    Machine b (root.getChildFile ("machineB"), clockB);
    a.record (1000, 96000);      // shared samples 1000 .. 97000
    b.record (5000, 48000);      // shared samples 67400 .. 115400

    auto takes = takesIn ({ "machineA", "machineB" });
    ASSERT_EQ (takes.size(), 2u);
    const auto out = root.getChildFile ("aligned");
    const auto written = lineUpAndTrimTheSharedStretch (takes, out);
    ASSERT_EQ (written.size(), 2);
    EXPECT_EQ (written[0], out.getChildFile ("Track"));
    EXPECT_EQ (written[1], out.getChildFile ("Track-2"));   // both recorders named their take Track

    for (const char* name : { "Track01.wav", "Track03.wav" })
    {
        const int channel = juce::String (name).substring (5, 7).getIntValue() - 1;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (written[1].getChildFile (name).createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue(), 10 * 3600 * 48000 + 67400);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "Test - Four, input " + juce::String (channel + 1) + " (in " + juce::String (channel + 1) + ")");
    }

    // Trimming again would replace those copies: refused, and they stay as they are.
    const auto before = written[0].getChildFile ("Track01.wav").getLastModificationTime();
    juce::String error;
    EXPECT_FALSE (cli::trimTakes (takes, out, error).has_value());
    EXPECT_TRUE (error.contains ("exists already")) << error;
    EXPECT_EQ (written[0].getChildFile ("Track01.wav").getLastModificationTime(), before);
}

// A take that starts before midnight and one that starts after it: the dates keep them in order.
TEST_F (AlignFixture, TakesEitherSideOfMidnightKeepTheirOrder)
{
    const auto lateEvening = december16th2026 * 1000000 + (24 * 3600 - 1) * (juce::int64) 1000000;   // 23:59:59
    Machine a (root.getChildFile ("a"), lateEvening);
    Machine b (root.getChildFile ("b"), lateEvening);
    a.record (0, 96000);           // 23:59:59 .. 00:00:01
    b.record (72000, 48000);       // from 00:00:00.5

    auto takes = takesIn ({ "a", "b" });
    ASSERT_EQ (takes.size(), 2u);
    EXPECT_EQ (takes[1].date, "2026-12-17");
    juce::String error;
    const auto offsets = cli::startOffsets (takes, error);
    ASSERT_TRUE (offsets.has_value()) << error;
    EXPECT_EQ ((*offsets)[1], 72000);
}

// What can't be lined up is refused with the reason: a take without a start time, takes at two
// rates, takes that share no moment, a folder holding no takes.
TEST_F (AlignFixture, WhatCannotBeLinedUpIsRefusedWithTheReason)
{
    Machine a (root.getChildFile ("stamped"), Machine::epochMicros);
    a.record (0, 4800);
    a.record (48000, 4800, true, "Later");
    Machine plain (root.getChildFile ("plain"), Machine::epochMicros);
    plain.record (0, 4800, false);

    EngineRig slower ({ "Slow", 2, { 44100.0 } }, 44100.0);
    slower.recordInto (root.getChildFile ("slow"));
    slower.device->clockStartMicros = Machine::epochMicros;
    auto take = slower.take ({ 0 });
    take.broadcastWave = true;
    ASSERT_TRUE (slower.recorder.start (take).started);
    slower.pumpTone (4410);
    slower.stopAndWait();
    root.getChildFile ("empty").createDirectory();

    juce::String error;
    EXPECT_FALSE (cli::startOffsets (takesIn ({ "stamped", "plain" }), error).has_value());
    EXPECT_TRUE (error.contains ("has no start time")) << error;

    EXPECT_FALSE (cli::startOffsets (takesIn ({ "stamped", "slow" }), error).has_value());
    EXPECT_TRUE (error.contains ("different rates")) << error;

    const auto stamped = takesIn ({ "stamped" });   // Later (from 1 s) and Track (0 .. 0.1 s)
    ASSERT_EQ (stamped.size(), 2u);
    EXPECT_TRUE (cli::startOffsets (stamped, error).has_value());
    EXPECT_FALSE (cli::trimTakes (stamped, root.getChildFile ("out"), error).has_value());
    EXPECT_TRUE (error.contains ("share no moment")) << error;
    EXPECT_FALSE (root.getChildFile ("out").exists());

    EXPECT_TRUE (cli::findTakes (root.getChildFile ("empty"), error).empty());
    EXPECT_TRUE (error.contains ("holds no takes")) << error;
}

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
        const auto copyA = readTakeFile (written[0].getChildFile (name));
        const auto copyB = readTakeFile (written[1].getChildFile (name));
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
    EXPECT_EQ (readTakeFile ((*written)[0].getChildFile ("Track01.wav")).timeReference, 2 * 3600 * 48000);   // 02:00:00 CET
    EXPECT_EQ (readTakeFile ((*written)[0].getChildFile ("Track01.wav")).utcOffsetSeconds, 3600);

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
    EXPECT_EQ (readTakeFile ((*written)[0].getChildFile ("Track01.wav")).utcOffsetSeconds, std::nullopt);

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
        IxmlFields fields { "Track", "", hours + 1 };
        fields.utcOffsetSeconds = hours * 3600;
        auto writer = TakeFileWriter::create (mixed.getChildFile ("Track0" + juce::String (hours + 1) + ".wav"), rate, 24, {},
                                              broadcastWaveMetadata ("a test", clock, rate), ixmlChunk (fields));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->close());
    }
    EXPECT_TRUE (cli::findTakes (mixed, error).empty());
    EXPECT_TRUE (error.contains ("differ in rate, bits, start time or zone: not one take")) << error;
}

// A file cut after its take was listed (a copy onto the folder overwritten, a disk that lost its
// end) and before its copy is made: the copy holds no audio the file no longer has. The file is
// read once; were it opened again for the copy, the copy would be the stretch the listing counted,
// its missing part silence, and its check against the source (read the same way) would pass.
TEST_F (AlignFixture, AFileCutAfterItsTakeWasListedGivesNoSilenceForWhatItLost)
{
    const auto clock = Machine::epochMicros;
    writeTakeWithoutZone (root.getChildFile ("cut"), clock, 0, 48000);
    writeTakeWithoutZone (root.getChildFile ("other"), clock + 250000, 12000, 48000);
    const auto takes = takesIn ({ "cut", "other" });
    ASSERT_EQ (takes.size(), 2u);
    ASSERT_EQ (takes[0].lengthSamples, 48000);

    // The shared stretch is the cut take's samples 12000 to 48000; it now holds 24000.
    const auto source = root.getChildFile ("cut/Track01.wav");
    const auto held = source.getSize() - 24000 * 3;
    ASSERT_EQ (truncate (source.getFullPathName().toRawUTF8(), held), 0);
    ASSERT_EQ (readTakeFile (source).lengthSamples, 24000);

    juce::String error;
    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error, true);
    const auto copy = root.getChildFile ("aligned/cut/Track01.wav");
    if (written.has_value())
    {
        const auto read = readTakeFile (copy);
        EXPECT_LE (read.lengthSamples, 24000 - 12000) << "the copy holds " << read.lengthSamples
                                                       << " samples, silence for what the source lost";
    }
    else
    {
        EXPECT_FALSE (copy.exists());
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// Another recorder's takes in 32-bit integer PCM (a format the reader reads): the framework's WAV
// writer makes floating point of every 32-bit file, so a copy would hold other samples; align
// refuses them with the reason, before it makes any folder.
TEST_F (AlignFixture, TakesOf32BitIntegerSamplesAreRefusedRatherThanCopiedAsOtherSamples)
{
    constexpr int frames = 48000;
    const auto write = [this] (const char* name, juce::uint32 timeReference)
    {
        const auto folder = root.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        juce::MemoryOutputStream out;
        char bext[602] {};
        std::memcpy (bext + 320, "2027-01-04", 10);
        std::memcpy (bext + 330, "10:00:00", 8);
        std::memcpy (bext + 338, &timeReference, 4);
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8 + 602 + 8 + frames * 4);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("bext", 4);
        out.writeInt (602);
        out.write (bext, 602);
        out.write ("data", 4);
        out.writeInt (frames * 4);
        for (int i = 0; i < frames; ++i)
            out.writeInt (((i * 7919) % 65536 - 32768) * 65536 + i % 65536);   // every bit of the 32 in use
        EXPECT_TRUE (folder.getChildFile (juce::String (name) + "01.wav").replaceWithData (out.getData(), out.getDataSize()));
    };
    write ("A", (juce::uint32) (10 * 3600 * 48000));
    write ("B", (juce::uint32) (10 * 3600 * 48000 + 12000));

    const auto takes = takesIn ({ "A", "B" });
    ASSERT_EQ (takes.size(), 2u);
    juce::String error;
    const auto written = cli::trimTakes (takes, root.getChildFile ("aligned"), error, true);
    EXPECT_FALSE (written.has_value());
    EXPECT_TRUE (error.contains ("32-bit integer samples")) << error;
    EXPECT_FALSE (root.getChildFile ("aligned").exists());
}

TEST (Align, ArgumentsAreReadOrRefusedWithTheReason)
{
    struct Case
    {
        const char* arguments;
        const char* error;   // nullptr: accepted
        int folders;
        bool trim;
        const char* out;
        bool sameZone = false;
    };

    const Case cases[] = {
        { "align a b", nullptr, 2, false, "aligned" },
        { "align a --trim", nullptr, 1, true, "aligned" },
        { "align --trim --out cut a b c", nullptr, 3, true, "cut" },
        { "align a --trim --out=cut", nullptr, 1, true, "cut" },
        { "align a b --same-zone", nullptr, 2, false, "aligned", true },
        { "align", "align needs at least one folder of takes", 0, false, "" },
        { "align --trim", "align needs at least one folder of takes", 0, false, "" },
        { "align a --out cut", "--out goes with --trim", 0, false, "" },
        { "align a --trim --out", "--out needs a value", 0, false, "" },
        { "align a --bwf", "unknown argument \"--bwf\"", 0, false, "" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = cli::parseAlignOptions (juce::ArgumentList ("brivel-recorder", c.arguments));

        if (c.error != nullptr)
        {
            ASSERT_TRUE (std::holds_alternative<cli::OptionError> (parsed)) << c.arguments;
            EXPECT_EQ (std::get<cli::OptionError> (parsed).message, c.error) << c.arguments;
            continue;
        }

        ASSERT_TRUE (std::holds_alternative<cli::AlignOptions> (parsed)) << c.arguments;
        const auto& options = std::get<cli::AlignOptions> (parsed);
        EXPECT_EQ (options.folders.size(), c.folders) << c.arguments;
        EXPECT_EQ (options.trim, c.trim) << c.arguments;
        EXPECT_EQ (options.out, c.out) << c.arguments;
        EXPECT_EQ (options.sameZone, c.sameZone) << c.arguments;
    }
}
