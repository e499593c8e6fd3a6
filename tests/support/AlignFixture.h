#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>

#include "cli/Align.h"
#include "engine/BroadcastWave.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/WavFile.h"

// align's tests: recorders on one wall clock whose takes line up, takes written as other
// recorders write them, and a fixture with a folder of its own for each test.
namespace alignTest
{
    inline constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds
    inline constexpr double rate = 48000.0;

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
        engine::TakeDescription record (juce::int64 after, juce::int64 frames, bool broadcastWave = true, const juce::String& prefix = "Track")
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
    inline void writeTakeWithoutZone (const juce::File& folder, juce::int64 startMicros, juce::int64 firstFrame, int frames)
    {
        ASSERT_TRUE (folder.createDirectory());
        auto writer = engine::TakeFileWriter::create (folder.getChildFile ("Track01.wav"), rate, 24, {},
                                              engine::broadcastWaveMetadata ("another recorder", startMicros, rate));
        ASSERT_NE (writer, nullptr);
        std::vector<float> samples ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            samples[(size_t) i] = tone::sample ((std::uint64_t) (firstFrame + i), 0);
        std::vector<int> scratch ((size_t) frames);
        ASSERT_TRUE (writer->write (samples.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
        ASSERT_EQ (engine::readTakeFile (folder.getChildFile ("Track01.wav")).utcOffsetSeconds, std::nullopt);
    }

    inline juce::StringPairArray metadataOf (const juce::File& file)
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
