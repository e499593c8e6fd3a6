#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "cli/Align.h"
#include "engine/IxmlChunk.h"
#include "support/AlignFixture.h"

using namespace alignTest;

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

        // Each copy's iXML start (its SPEED block) is its own, as its bext chunk's (machine A's
        // copy starts 66400 samples into its take); its take's file set carries over.
        for (size_t t = 0; t < 2; ++t)
        {
            const auto copy = written[(int) t].getChildFile (name);
            juce::FileInputStream in (copy);
            const auto fields = engine::parseIxml (engine::readIxmlText (in).value_or (""));
            ASSERT_TRUE (fields.has_value());
            EXPECT_EQ (fields->timestampSamples, engine::readTakeFile (copy).timeReference) << copy.getFullPathName();
            EXPECT_EQ (fields->familyUid, engine::readTakeFile (takes[t].files[0]).familyUid);
            EXPECT_FALSE (fields->familyUid.isEmpty());
        }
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
