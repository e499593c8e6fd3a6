#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <unistd.h>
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
            file.deleteFile();   // written anew, not appended to
            const auto metadata = startMicros ? engine::broadcastWaveMetadata ("a test", *startMicros, rate) : juce::StringPairArray();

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

    EXPECT_EQ (engine::takeFoldersIn (root), (juce::Array<juce::File> { root.getChildFile ("A"), root.getChildFile ("B") }));
    EXPECT_EQ (engine::wavFilesIn (root.getChildFile ("A")),
               (juce::Array<juce::File> { root.getChildFile ("A/A01.wav"), root.getChildFile ("A/A02.wav"), root.getChildFile ("A/A03.WAV") }));
    EXPECT_TRUE (engine::wavFilesIn (root).isEmpty());
    EXPECT_TRUE (engine::wavFilesIn (root.getChildFile ("notes")).isEmpty());
    EXPECT_TRUE (engine::takeFoldersIn (root.getChildFile ("missing")).isEmpty());
}

// The takes a folder names: the folder itself with its files when it holds WAV files (its
// sub-folders then not looked at), otherwise its sub-folders holding WAV files, each with its
// files, by name; nothing for a folder that holds neither or is missing.
TEST_F (TakesOnDiskFixture, TheTakesAFolderNamesAreItselfOrItsSubFoldersEachWithItsFiles)
{
    write ("B/B01.wav", 48000.0, 16, 1, 10);
    write ("A/A02.wav", 48000.0, 16, 1, 10);
    write ("A/A01.wav", 48000.0, 16, 1, 10);
    write ("A/sub/S01.wav", 48000.0, 16, 1, 10);
    root.getChildFile ("C").createDirectory();
    root.getChildFile ("C/notes.txt").replaceWithText ("x");

    const auto under = engine::takesNamedBy (root);
    ASSERT_EQ (under.size(), 2u);
    EXPECT_EQ (under[0].folder, root.getChildFile ("A"));
    EXPECT_EQ (under[0].files, (juce::Array<juce::File> { root.getChildFile ("A/A01.wav"), root.getChildFile ("A/A02.wav") }));
    EXPECT_EQ (under[1].folder, root.getChildFile ("B"));
    EXPECT_EQ (under[1].files, (juce::Array<juce::File> { root.getChildFile ("B/B01.wav") }));

    const auto itself = engine::takesNamedBy (root.getChildFile ("A"));
    ASSERT_EQ (itself.size(), 1u);
    EXPECT_EQ (itself[0].folder, root.getChildFile ("A"));
    EXPECT_EQ (itself[0].files, under[0].files);

    EXPECT_TRUE (engine::takesNamedBy (root.getChildFile ("C")).empty());
    EXPECT_TRUE (engine::takesNamedBy (root.getChildFile ("missing")).empty());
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
        const auto read = engine::readTakeFile (file);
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
            EXPECT_EQ (engine::samplesSinceEpoch (read.date, read.timeReference, read.sampleRate),
                       (juce::int64) std::llround ((double) *c.startMicros * c.rate / 1.0e6)) << c.name;
        }
    }

    root.getChildFile ("Text01.wav").replaceWithText ("RIFF but no more");
    const auto text = engine::readTakeFile (root.getChildFile ("Text01.wav"));
    EXPECT_FALSE (text.readable);
    EXPECT_EQ (text.sampleRate, 0.0);
    EXPECT_EQ (text.lengthSamples, 0);
    EXPECT_FALSE (engine::readTakeFile (root.getChildFile ("Missing01.wav")).readable);
}

// Starts either side of midnight keep their order through their dates; what is not a date is
// no start.
TEST (TakesOnDisk, StartsCountFromTheEpochThroughTheirDates)
{
    constexpr double rate = 48000.0;
    const auto perDay = engine::samplesPerDay (rate);
    EXPECT_EQ (perDay, (juce::int64) 86400 * 48000);
    EXPECT_EQ (engine::samplesSinceEpoch ("2026-12-17", 24000, rate) - engine::samplesSinceEpoch ("2026-12-16", perDay - 48000, rate), 72000);
    EXPECT_EQ (engine::samplesSinceEpoch ("1970-01-02", 5, rate), perDay + 5);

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
        EXPECT_EQ (engine::daysSinceEpoch (c.date), c.days) << c.date;
}

// A start as the takes' listing shows it: the bext date and the whole seconds since its midnight.
TEST (TakesOnDisk, AStartIsShownAsItsLocalDateAndTime)
{
    struct Case
    {
        const char* date;
        juce::int64 timeReference;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        { "2026-12-17", (10 * 3600 + 2 * 60 + 3) * (juce::int64) 48000, 48000.0, "2026-12-17 10:02:03" },
        { "2026-12-17", (10 * 3600 + 2 * 60 + 3) * (juce::int64) 48000 + 47999, 48000.0, "2026-12-17 10:02:03" },
        { "2026-12-17", 0, 44100.0, "2026-12-17 00:00:00" },
        { "2026-12-31", (86400 + 5) * (juce::int64) 96000, 96000.0, "2027-01-01 00:00:05" },   // past its midnight
        { "2028-02-29", 86399 * (juce::int64) 48000, 48000.0, "2028-02-29 23:59:59" },
        { "2026-13-01", 0, 48000.0, "" },
        { "", 0, 48000.0, "" },
        { "2026-12-17", 0, 0.0, "" },
        { "2026-12-17", -1, 48000.0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (engine::startText (c.date, c.timeReference, c.rate), c.text) << c.date << " " << c.timeReference;
}

// A folder's entries as one lstat each tells them: files with their size and modification time,
// folders, and neither for a symbolic link (to a file or to a folder) or what is not wanted.
TEST_F (TakesOnDiskFixture, AFoldersEntriesAreItsFilesAndFoldersButNoLinks)
{
    ASSERT_TRUE (root.getChildFile ("Take").createDirectory());
    root.getChildFile ("Take/Take01.wav").replaceWithText ("12345");
    root.getChildFile ("Take/Sub").createDirectory();
    root.getChildFile ("Take/skip.wav").replaceWithText ("x");
    ASSERT_TRUE (root.getChildFile ("Take/Take01.wav").setLastModificationTime (juce::Time ((juce::int64) 1700000000000)));
    ASSERT_EQ (symlink ("Take01.wav", root.getChildFile ("Take/Take02.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("Sub", root.getChildFile ("Take/Linked").getFullPathName().toRawUTF8()), 0);

    auto entries = engine::entriesIn (root.getChildFile ("Take"), [] (const juce::String& n) { return n != "skip.wav"; });
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].name, "Sub");
    EXPECT_TRUE (entries[0].isFolder);
    EXPECT_FALSE (entries[0].isFile);
    EXPECT_EQ (entries[1].name, "Take01.wav");
    EXPECT_TRUE (entries[1].isFile);
    EXPECT_EQ (entries[1].bytes, 5);
    EXPECT_EQ (entries[1].modifiedNs, (juce::int64) 1700000000 * 1000000000);
    EXPECT_TRUE (engine::entriesIn (root.getChildFile ("missing"), [] (const juce::String&) { return true; }).empty());
}

// The cache answers from what it read while a file's size and modification time stay as they
// were (the file is not read again), reads it again when either changes, reads a file that
// changed just now every time, and forgets the files it is told are gone.
TEST_F (TakesOnDiskFixture, TheCacheReadsAFileAgainOnlyWhenItChanged)
{
    const auto file = write ("A/A01.wav", 48000.0, 16, 1, 100);
    const auto other = write ("A/A02.wav", 48000.0, 16, 1, 300);
    const juce::int64 old = (juce::int64) 1700000000 * 1000000000;
    engine::TakeFileCache cache;

    EXPECT_EQ (cache.read (file, file.getSize(), old).lengthSamples, 100);
    EXPECT_EQ (cache.read (other, other.getSize(), old).lengthSamples, 300);

    // The file is now another length: the same size and time still answer from the cache.
    write ("A/A01.wav", 48000.0, 16, 1, 200);
    EXPECT_EQ (cache.read (file, file.getSize() - 200, old).lengthSamples, 100);
    EXPECT_EQ (cache.read (file, file.getSize(), old).lengthSamples, 200);
    EXPECT_EQ (cache.read (file, file.getSize(), old + 1).lengthSamples, 200);

    // Changed just now: read each time, as it may still be written.
    const auto now = juce::Time::currentTimeMillis() * 1000000;
    EXPECT_EQ (cache.read (file, file.getSize(), now).lengthSamples, 200);
    write ("A/A01.wav", 48000.0, 16, 1, 250);
    EXPECT_EQ (cache.read (file, file.getSize() - 100, now).lengthSamples, 250);

    cache.keepOnly ({ other.getFullPathName() });
    EXPECT_EQ (cache.size(), 1u);
    write ("A/A02.wav", 48000.0, 16, 1, 400);
    EXPECT_EQ (cache.read (other, other.getSize() - 200, old).lengthSamples, 300);
    cache.keepOnly ({});
    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.read (other, other.getSize() - 200, old).lengthSamples, 400);
}
