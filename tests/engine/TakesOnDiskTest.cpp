#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <optional>

#include "engine/BroadcastWave.h"
#include "engine/TakesOnDisk.h"
#include "support/ScopedTimeZone.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds

    struct TakesOnDiskFixture : ::testing::Test
    {
        juce::File root = juce::File::createTempFile ("takes-on-disk");
        ScopedTimeZone zone { "UTC0" };

        TakesOnDiskFixture() { root.createDirectory(); }
        ~TakesOnDiskFixture() override { root.deleteRecursively(); }

        // A WAV file of `frames` silent samples; with a start (microseconds since 1970), a bext
        // chunk saying so, as the recorder writes it.
        juce::File write (const juce::String& path, double rate, int bits, int channels, int frames,
                          std::optional<juce::int64> startMicros = std::nullopt)
        {
            const auto file = root.getChildFile (path);
            file.getParentDirectory().createDirectory();
            const auto metadata = startMicros ? broadcastWaveMetadata ("a test", *startMicros, rate) : juce::StringPairArray();

            juce::WavAudioFormat wav;
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, 0));
            EXPECT_NE (writer, nullptr) << path;
            if (writer == nullptr)
                return file;
            stream.release();   // owned by the writer

            juce::AudioBuffer<float> silence (channels, frames);
            silence.clear();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, frames)) << path;
            return file;
        }
    };
}

// The takes under a folder are its sub-folders that hold WAV files (by extension, in any case),
// one level down, by name; their files are listed by name and nothing else is.
TEST_F (TakesOnDiskFixture, TakeFoldersAreTheSubFoldersHoldingWavFiles)
{
    write ("B/B01.wav", 48000.0, 16, 1, 10);
    write ("A/A02.wav", 48000.0, 16, 1, 10);
    write ("A/A01.wav", 48000.0, 16, 1, 10);
    write ("A/A03.WAV", 48000.0, 16, 1, 10);
    root.getChildFile ("A/notes.txt").replaceWithText ("x");
    root.getChildFile ("A/inner.wav").createDirectory();
    root.getChildFile ("empty").createDirectory();
    root.getChildFile ("notes").createDirectory();
    root.getChildFile ("notes/readme.txt").replaceWithText ("x");
    write ("deeper/C/C01.wav", 48000.0, 16, 1, 10);

    EXPECT_EQ (takeFoldersIn (root), (juce::Array<juce::File> { root.getChildFile ("A"), root.getChildFile ("B") }));
    EXPECT_EQ (wavFilesIn (root.getChildFile ("A")),
               (juce::Array<juce::File> { root.getChildFile ("A/A01.wav"), root.getChildFile ("A/A02.wav"), root.getChildFile ("A/A03.WAV") }));
    EXPECT_TRUE (wavFilesIn (root).isEmpty());
    EXPECT_TRUE (wavFilesIn (root.getChildFile ("notes")).isEmpty());
    EXPECT_TRUE (takeFoldersIn (root.getChildFile ("missing")).isEmpty());
}

// A file's rate, bits, channels and length come from its header, and its start from its bext
// chunk when it has one.
TEST_F (TakesOnDiskFixture, AFileIsReadWithItsRateLengthAndStart)
{
    struct Case
    {
        const char* name;
        double rate;
        int bits;
        int channels;
        int frames;
        std::optional<juce::int64> startMicros;
    };
    const auto tenOClock = (december16th2026 + 10 * 3600) * (juce::int64) 1000000;
    const Case cases[] = {
        { "Plain01.wav", 48000.0, 16, 1, 4800, std::nullopt },
        { "Stamped01.wav", 48000.0, 24, 1, 96000, tenOClock + 500000 },
        { "Slow01.wav", 44100.0, 24, 1, 441, tenOClock },
        { "Stereo01.wav", 96000.0, 16, 2, 7, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto file = write (c.name, c.rate, c.bits, c.channels, c.frames, c.startMicros);
        const auto read = readTakeFile (file);
        EXPECT_EQ (read.file, file) << c.name;
        EXPECT_TRUE (read.readable) << c.name;
        EXPECT_EQ (read.sampleRate, c.rate) << c.name;
        EXPECT_EQ (read.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ (read.numChannels, c.channels) << c.name;
        EXPECT_EQ (read.lengthSamples, c.frames) << c.name;
        EXPECT_EQ (read.hasStart, c.startMicros.has_value()) << c.name;
        if (c.startMicros)
        {
            const auto sinceMidnight = (juce::int64) std::llround ((double) (*c.startMicros % ((juce::int64) 86400 * 1000000)) * c.rate / 1.0e6);
            EXPECT_EQ (read.timeReference, sinceMidnight) << c.name;
            EXPECT_EQ (read.date, "2026-12-16") << c.name;
            EXPECT_EQ (samplesSinceEpoch (read.date, read.timeReference, read.sampleRate),
                       (juce::int64) std::llround ((double) *c.startMicros * c.rate / 1.0e6)) << c.name;
        }
    }

    root.getChildFile ("Text01.wav").replaceWithText ("RIFF but no more");
    const auto text = readTakeFile (root.getChildFile ("Text01.wav"));
    EXPECT_FALSE (text.readable);
    EXPECT_EQ (text.sampleRate, 0.0);
    EXPECT_EQ (text.lengthSamples, 0);
    EXPECT_FALSE (readTakeFile (root.getChildFile ("Missing01.wav")).readable);
}

// Starts either side of midnight keep their order through their dates; what is not a date is
// no start.
TEST (TakesOnDisk, StartsCountFromTheEpochThroughTheirDates)
{
    constexpr double rate = 48000.0;
    const auto perDay = samplesPerDay (rate);
    EXPECT_EQ (perDay, (juce::int64) 86400 * 48000);
    EXPECT_EQ (samplesSinceEpoch ("2026-12-17", 24000, rate) - samplesSinceEpoch ("2026-12-16", perDay - 48000, rate), 72000);
    EXPECT_EQ (samplesSinceEpoch ("1970-01-02", 5, rate), perDay + 5);

    struct Case
    {
        const char* date;
        std::optional<juce::int64> days;
    };
    const Case cases[] = {
        { "1970-01-01", 0 },
        { "2026-12-16", december16th2026 / 86400 },
        { " 2024-02-29 ", 19782 },
        { "2023-02-29", std::nullopt },
        { "2026-13-01", std::nullopt },
        { "2026/12/16", std::nullopt },
        { "yesterday", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (daysSinceEpoch (c.date), c.days) << c.date;
}
