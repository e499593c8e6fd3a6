#include <gtest/gtest.h>

#include <vector>

#include "engine/CueChunks.h"
#include "engine/TakesOnDisk.h"
#include "support/CounterSignal.h"
#include "support/EngineRig.h"
#include "support/MessageLoop.h"
#include "support/WavFile.h"

namespace engine
{
    inline void PrintTo (const TakeMarker& m, std::ostream* os) { *os << m.sample << " \"" << m.label << "\""; }
}

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // in seconds since 1970

    // The counter's frame at sample `at` of the file.
    int frameAt (const juce::File& file, juce::int64 at)
    {
        const auto wav = WavFile::read (file);
        EXPECT_LT (at, (juce::int64) wav.samples.size()) << file.getFileName();
        return at < (juce::int64) wav.samples.size() ? (wav.samples[(size_t) at] & frameMask) : -1;
    }
}

// A marker stands at the samples the take's files hold up to the latest block delivered, its
// pre-roll counted: in every file, that sample is the first of the next block (the device frame
// the marker was made at). Each file carries every marker of the take at the same sample, with
// its label (a default one when none is given), Broadcast Wave files (whose header waits for the
// start) too.
TEST (TakeMarkers, AMarkerStandsAtTheSampleTheFilesHaveReachedInEveryFile)
{
    const struct
    {
        const char* name;
        double preRollSeconds;
        bool broadcastWave;
        int blockSize;
    } cases[] = {
        { "plain", 0.0, false, 512 },
        { "with a pre-roll", 0.25, false, 333 },
        { "Broadcast Wave with a pre-roll", 0.1, true, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.device->clockStartMicros = december16th2026 * 1000000;
        ASSERT_TRUE (rig.recorder.setPreRoll (c.preRollSeconds));
        pumpCounter (*rig.device, 48000, c.blockSize);

        auto take = rig.take ({ 0, 2, 5 });
        take.broadcastWave = c.broadcastWave;
        take.markers = true;
        ASSERT_TRUE (rig.recorder.start (take).started);
        const auto preRoll = (juce::int64) (c.preRollSeconds * 48000.0);

        const auto early = rig.recorder.mark ("Before the first block");
        ASSERT_TRUE (early.placed()) << early.refusal;
        EXPECT_EQ (early.sample, 0);

        struct Made
        {
            engine::TakeMark mark;
            juce::int64 frame;
        };
        std::vector<Made> made;
        for (const auto& [frames, label] : std::vector<std::pair<int, juce::String>> { { 7000, "Verse" }, { 30001, "" }, { 120000, "Coda" } })
        {
            pumpCounter (*rig.device, frames, c.blockSize);
            made.push_back ({ rig.recorder.mark (label), rig.device->framesDelivered });
            ASSERT_TRUE (made.back().mark.placed()) << made.back().mark.refusal;
        }
        pumpCounter (*rig.device, 4800, c.blockSize);
        const auto& closed = rig.stopAndWait();
        ASSERT_EQ (closed.files.size(), 3u);

        // The samples the files hold: the pre-roll and every frame delivered since the start.
        EXPECT_EQ (made[0].mark.sample, preRoll + 7000);
        EXPECT_EQ (made[1].mark.sample, preRoll + 7000 + 30001);
        EXPECT_EQ (made[2].mark.sample, preRoll + 7000 + 30001 + 120000);
        EXPECT_EQ (made[1].mark.label, "Marker 3");
        EXPECT_EQ (made[1].mark.ordinal, 3);

        std::vector<engine::TakeMarker> expected { { 0, "Before the first block" } };
        for (const auto& m : made)
            expected.push_back ({ m.mark.sample, m.mark.label });

        for (const auto& file : closed.files)
        {
            SCOPED_TRACE (file.file.getFileName().toStdString());
            EXPECT_EQ (engine::readTakeFile (file.file).markers, expected);
            for (const auto& m : made)
                EXPECT_EQ (frameAt (file.file, m.mark.sample), (int) (m.frame & frameMask)) << m.mark.label;
        }
    }
}

// The markers reach the files while the take runs, at their headers' next rewrite: a take cut
// off by a kill keeps them.
TEST (TakeMarkers, MarkersReachTheFilesAtTheNextHeaderRewrite)
{
    EngineRig rig;
    auto take = rig.take ({ 1, 3, 4, 6 });
    take.markers = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (12000);
    const auto made = rig.recorder.mark ("Now");
    ASSERT_TRUE (made.placed());
    EXPECT_EQ (made.sample, 12000);
    const std::vector<engine::TakeMarker> expected { { made.sample, "Now" } };

    const auto allFilesHaveIt = [&]
    {
        for (int channel : take.channels)
            if (engine::readTakeFile (take.fileFor (channel)).markers != expected)
                return false;
        return true;
    };
    bool there = false;
    for (int i = 0; i < 200 && ! there; ++i)
    {
        rig.pumpTone (4800);
        runMessagesFor (10);
        there = allFilesHaveIt();
    }
    EXPECT_TRUE (there) << "the markers did not reach every file's header while the take ran";
    rig.stopAndWait();
    EXPECT_TRUE (allFilesHaveIt());
}

// No marker without a take, past the most a take holds, or with a label refused; each refusal
// says why, and the files keep the markers placed.
TEST (TakeMarkers, MarkersAreRefusedWithAReason)
{
    EngineRig rig;
    const auto none = rig.recorder.mark ("x");
    EXPECT_EQ (none.outcome, engine::TakeMark::Outcome::noTake);
    EXPECT_TRUE (none.refusal.isNotEmpty());

    // A take made without room for markers (the window's) refuses them, and its files are laid
    // out as ever: the data chunk's header at byte 96, no room before it.
    const auto plain = rig.take ({ 0 }, 24, "Plain");
    ASSERT_TRUE (rig.recorder.start (plain).started);
    rig.pumpTone (2048);
    EXPECT_EQ (rig.recorder.mark ("x").outcome, engine::TakeMark::Outcome::noRoom);
    {
        const auto& closedPlain = rig.stopAndWait();
        ASSERT_EQ (closedPlain.files.size(), 1u);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (closedPlain.files[0].file.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 104u);
        EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()) + 96, 4), "data");
        EXPECT_TRUE (engine::readTakeFile (closedPlain.files[0].file).markers.empty());
    }

    auto take = rig.take ({ 0 });
    take.markers = true;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (2048);
    const auto badLabel = rig.recorder.mark ("two\nlines");
    EXPECT_EQ (badLabel.outcome, engine::TakeMark::Outcome::labelRefused);
    EXPECT_TRUE (badLabel.refusal.isNotEmpty());

    for (int i = 0; i < engine::maxTakeMarkers; ++i)
        ASSERT_TRUE (rig.recorder.mark().placed()) << i;
    const auto full = rig.recorder.mark ("one more");
    EXPECT_EQ (full.outcome, engine::TakeMark::Outcome::full);
    EXPECT_TRUE (full.refusal.contains (juce::String (engine::maxTakeMarkers)));

    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 1u);
    const auto markers = engine::readTakeFile (closed.files[0].file).markers;
    ASSERT_EQ ((int) markers.size(), engine::maxTakeMarkers);
    EXPECT_EQ (markers.back().label, "Marker " + juce::String (engine::maxTakeMarkers));
    EXPECT_EQ (rig.recorder.mark().outcome, engine::TakeMark::Outcome::noTake) << "after the take";
}
