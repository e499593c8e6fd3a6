#include <gtest/gtest.h>

#include "engine/TakeFileRepair.h"
#include "engine/TakeReport.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"

namespace
{
    constexpr juce::int64 december16th2026 = 1797379200;   // 2026-12-16 00:00:00 UTC, in seconds

    // Records a whole take of `frames` samples with the rig, with a marker at each of `marks`
    // (samples delivered before it).
    engine::TakeDescription recordTake (EngineRig& rig, const juce::String& prefix, int number, std::vector<int> channels,
                                        juce::int64 frames, int bits = 24, std::vector<juce::int64> marks = {},
                                        std::vector<juce::String> names = {}, engine::TakeNotes notes = {})
    {
        auto take = rig.take (std::move (channels), bits, prefix);
        take.notes = notes;
        take.takeNumber = number;
        take.broadcastWave = true;
        take.markers = true;
        take.trackNames = std::move (names);
        EXPECT_TRUE (rig.recorder.start (take).started) << take.folderName();
        juce::int64 delivered = 0;
        for (const auto at : marks)
        {
            rig.pumpTone (at - delivered);
            delivered = at;
            EXPECT_TRUE (rig.recorder.mark ("Mark at " + juce::String (at)).placed());
        }
        rig.pumpTone (frames - delivered);
        rig.stopAndWait();
        return take;
    }

    const engine::TakeReportRow* rowOf (const std::vector<engine::TakeReportRow>& rows, const juce::String& name)
    {
        for (const auto& row : rows)
            if (row.name == name)
                return &row;
        ADD_FAILURE() << "no row for " << name;
        return nullptr;
    }

    // Adds bytes at the end of a file, as a recording cut off between two rewrites of its header
    // leaves them: audio the header does not count yet.
    void appendUncountedAudio (const juce::File& file, int bytes)
    {
        juce::MemoryBlock audio;
        file.loadFileAsData (audio);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (out.getFile().getSize());
        out.write (static_cast<const char*> (audio.getData()) + audio.getSize() - (size_t) bytes, (size_t) bytes);
    }
}

// The rows of a folder of real takes, each read from its files: a numbered take's number, its
// start, length, format, channels with their names and markers, and how its files closed:
// whole, or cut short with the reason naming the file (one cut off in its audio, one whose
// header counts less than it holds as a kill leaves it, one shorter than the others, one that is
// no WAV file any more). Takes in the folder's order; nothing else in the folder becomes a row.
TEST (TakeReport, RowsTellEachTakeAndHowItsFilesClosed)
{
    ScopedTimeZone zone ("UTC0");
    EngineRig rig;
    rig.device->clockStartMicros = (december16th2026 + 10 * 3600) * 1000000;
    const auto folder = rig.destination;

    const auto marked = recordTake (rig, "Gig", 1, { 0, 1, 4 }, 30000, 24, { 1000, 20000 }, { "Kick", "", "", "", "Vox \"lead\"" },
                                    { "12A", "first, \"best\"\nsecond line", true });
    const auto truncated = recordTake (rig, "Gig", 2, { 0, 1 }, 20000);
    const auto killed = recordTake (rig, "Gig", 3, { 0, 1, 2 }, 20000);
    const auto shorter = recordTake (rig, "Gig", 10, { 0, 1, 2 }, 20000, 32);
    const auto broken = recordTake (rig, "Gig", 11, { 0, 1 }, 9000, 16);
    const auto plain = recordTake (rig, "Solo", 0, { 3 }, 12345);
    folder.getChildFile ("notes.txt").replaceWithText ("not a take");
    folder.getChildFile ("Empty").createDirectory();

    // Gig-002's second file loses its last 100 bytes (a copy cut short): its header counts more.
    {
        const auto file = truncated.fileFor (1);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (file.getSize() - 100);
        ASSERT_TRUE (out.truncate().wasOk());
    }
    appendUncountedAudio (killed.fileFor (0), 3000);
    juce::int64 kept = 0;
    ASSERT_TRUE (engine::matchHeaderToData (shorter.fileFor (2), nullptr, 19990, &kept));   // whole, but 10 samples short
    ASSERT_EQ (kept, 19990);
    ASSERT_TRUE (broken.fileFor (1).replaceWithText ("not audio"));

    engine::TakeFileCache cache;
    bool more = true;
    const auto rows = engine::reportRows (folder, cache, more);
    EXPECT_FALSE (more);
    juce::StringArray names;
    for (const auto& row : rows)
        names.add (row.name);
    EXPECT_EQ (names, juce::StringArray ({ "Gig-001", "Gig-002", "Gig-003", "Gig-010", "Gig-011", "Solo" }));

    // Every Broadcast Wave file closed says so, its notes' room beside its markers' room.
    EXPECT_EQ (engine::readTakeFile (marked.fileFor (4)).closingMark, engine::RegionMark::closed);
    if (const auto* row = rowOf (rows, "Gig-001"))
    {
        EXPECT_EQ (row->number, 1);
        EXPECT_TRUE (row->hasStart);
        EXPECT_EQ (row->date, "2026-12-16");
        EXPECT_EQ (row->timeReference, (juce::int64) 10 * 3600 * 48000);
        EXPECT_EQ (row->utcOffsetSeconds, std::optional<int> (0));
        EXPECT_EQ (row->lengthSamples, 30000);
        EXPECT_EQ (row->sampleRate, 48000.0);
        EXPECT_EQ (row->bitsPerSample, 24);
        EXPECT_FALSE (row->floatingPoint);
        ASSERT_EQ (row->channels.size(), 3u);
        EXPECT_EQ (row->channels[0].file, "Gig-001_01.wav");
        EXPECT_EQ (row->channels[0].channel, 1);
        EXPECT_EQ (row->channels[0].trackName, "Kick");
        EXPECT_EQ (row->channels[1].channel, 2);
        EXPECT_EQ (row->channels[1].trackName, "");
        EXPECT_EQ (row->channels[2].channel, 5);
        EXPECT_EQ (row->channels[2].trackName, "Vox \"lead\"");
        EXPECT_EQ (row->markers, (std::vector<engine::TakeMarker> { { 1000, "Mark at 1000" }, { 20000, "Mark at 20000" } }));
        EXPECT_EQ (row->scene, "12A");
        EXPECT_EQ (row->note, "first, \"best\"\nsecond line");
        EXPECT_TRUE (row->circled);
        EXPECT_TRUE (row->closing.whole) << row->closing.reason;
        EXPECT_EQ (row->closing.reason, "");
    }
    if (const auto* row = rowOf (rows, "Gig-002"))
    {
        EXPECT_FALSE (row->closing.whole);
        EXPECT_TRUE (row->closing.reason.startsWith ("Gig-002_02.wav holds fewer samples than its header counts (19966 of 20000)"))
            << row->closing.reason;
    }
    if (const auto* row = rowOf (rows, "Gig-003"))
    {
        EXPECT_FALSE (row->closing.whole);
        EXPECT_EQ (row->closing.reason, "the header of Gig-003_01.wav counts fewer samples than it holds: the recording was cut off");
        EXPECT_EQ (row->lengthSamples, 20000);   // what the header counts
    }
    if (const auto* row = rowOf (rows, "Gig-010"))
    {
        EXPECT_EQ (row->number, 10);
        EXPECT_EQ (row->bitsPerSample, 32);
        EXPECT_TRUE (row->floatingPoint);
        EXPECT_FALSE (row->closing.whole);
        EXPECT_EQ (row->closing.reason, "Gig-010_03.wav is shorter than the others by 10 samples");
    }
    if (const auto* row = rowOf (rows, "Gig-011"))
    {
        EXPECT_EQ (row->bitsPerSample, 16);
        EXPECT_EQ (row->scene, "");
        EXPECT_FALSE (row->circled);
        EXPECT_EQ (row->lengthSamples, 9000);
        EXPECT_FALSE (row->closing.whole);
        EXPECT_TRUE (row->closing.reason.startsWith ("Gig-011_02.wav is missing or unreadable: ")) << row->closing.reason;
    }
    if (const auto* row = rowOf (rows, "Solo"))
    {
        EXPECT_EQ (row->number, 0);
        EXPECT_EQ (row->lengthSamples, 12345);
        ASSERT_EQ (row->channels.size(), 1u);
        EXPECT_EQ (row->channels[0].channel, 4);
        EXPECT_TRUE (row->markers.empty());
        EXPECT_TRUE (row->closing.whole) << row->closing.reason;
    }

    // Read again after a file is taken away, through the same cache: the file set the others
    // name counts it.
    ASSERT_TRUE (truncated.fileFor (1).deleteFile());
    const auto again = engine::reportRows (folder, cache, more);
    if (const auto* row = rowOf (again, "Gig-002"))
    {
        EXPECT_EQ (row->channels.size(), 1u);
        EXPECT_FALSE (row->closing.whole);
        EXPECT_EQ (row->closing.reason, "1 of the take's 2 files are missing");
    }
}

// How files closed, from what their headers say: several reasons together, each naming its
// file; files that the take's file set counts but that are not there.
TEST (TakeReport, ClosingGivesEveryReason)
{
    const auto file = [] (const char* name, juce::int64 samples, juce::int64 claimed, juce::int64 uncounted, bool readable = true)
    {
        engine::TakeFileOnDisk f;
        f.file = juce::File ("/takes/T-001").getChildFile (name);
        f.readable = readable;
        f.problem = readable ? "" : "it is not a WAV file";
        f.lengthSamples = samples;
        f.claimedSamples = claimed;
        f.uncountedBytes = uncounted;
        return f;
    };
    const struct
    {
        const char* what;
        std::vector<engine::TakeFileOnDisk> files;
        int filesInSet;
        const char* reason;   // "" for whole
    } cases[] = {
        { "alike", { file ("a.wav", 10, 10, 0), file ("b.wav", 10, 10, 0) }, 0, "" },
        { "the set says as many", { file ("a.wav", 10, 10, 0), file ("b.wav", 10, 10, 0) }, 2, "" },
        { "one of three missing", { file ("a.wav", 10, 10, 0), file ("b.wav", 10, 10, 0) }, 3, "1 of the take's 3 files are missing" },
        { "an empty take's files alike", { file ("a.wav", 0, 0, 0) }, 0, "" },
        { "several at once",
          { file ("a.wav", 10, 10, 7), file ("b.wav", 8, 10, 0), file ("c.wav", 9, 9, 0), file ("d.wav", 0, 0, 0, false) },
          0,
          "the header of a.wav counts fewer samples than it holds: the recording was cut off; "
          "b.wav holds fewer samples than its header counts (8 of 10): the file was cut off; "
          "c.wav is shorter than the others by 1 samples; "
          "d.wav is missing or unreadable: it is not a WAV file" },
    };
    for (const auto& c : cases)
    {
        const auto closing = engine::closingOf (c.files, c.filesInSet);
        EXPECT_EQ (closing.whole, juce::String (c.reason).isEmpty()) << c.what;
        EXPECT_EQ (closing.reason, c.reason) << c.what;
    }
}

// A take cut off just after its headers' rewrite leaves files whose headers count all they hold:
// their marker regions still say the take was running, and the report says they were never
// closed. A file closed says so in its region.
TEST (TakeReport, FilesNeverClosedAreCutShortThoughTheirHeadersMatch)
{
    EngineRig rig;
    auto take = rig.take ({ 0, 1 }, 24, "Cut");
    take.takeNumber = 1;
    take.markers = true;
    take.broadcastWave = true;   // its notes' room too
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (48000);
    const auto copies = juce::File::createTempFile ("cut-copies");
    ASSERT_TRUE (copies.createDirectory());
    bool rewritten = false;   // the headers have counted some audio: a rewrite has been
    for (int i = 0; i < 200 && ! rewritten; ++i)
    {
        rig.pumpTone (4800);
        runMessagesFor (10);
        rewritten = engine::readTakeFile (take.fileFor (0)).claimedSamples > 0 && engine::readTakeFile (take.fileFor (1)).claimedSamples > 0;
    }
    ASSERT_TRUE (rewritten);
    for (int channel : take.channels)
        ASSERT_TRUE (take.fileFor (channel).copyFileTo (copies.getChildFile (take.fileFor (channel).getFileName())));
    rig.stopAndWait();
    EXPECT_EQ (engine::readTakeFile (take.fileFor (0)).closingMark, engine::RegionMark::closed);

    for (int channel : take.channels)
    {
        const auto file = take.fileFor (channel);
        ASSERT_TRUE (copies.getChildFile (file.getFileName()).copyFileTo (file));
        ASSERT_TRUE (engine::matchHeaderToData (file));   // the header counts exactly what the file holds
        const auto read = engine::readTakeFile (file);
        EXPECT_EQ (read.closingMark, engine::RegionMark::open);
        EXPECT_EQ (read.uncountedBytes, 0);
        EXPECT_EQ (read.claimedSamples, read.lengthSamples);
    }
    copies.deleteRecursively();

    engine::TakeFileCache cache;
    bool more = false;
    const auto rows = engine::reportRows (rig.destination, cache, more);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_FALSE (rows[0].closing.whole);
    EXPECT_EQ (rows[0].closing.reason,
               "Cut-001_01.wav was never closed (its header is one written during the take): the recording was cut off; "
               "Cut-001_02.wav was never closed (its header is one written during the take): the recording was cut off");
}
