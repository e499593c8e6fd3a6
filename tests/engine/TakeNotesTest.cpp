#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/IxmlChunk.h"
#include "engine/IxmlRegion.h"
#include "engine/TakeFileNotes.h"
#include "engine/TakesOnDisk.h"
#include "engine/TakeNaming.h"
#include "support/EngineRig.h"
#include "support/MessageLoop.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"
#include "util/TrackName.h"

namespace
{
    // The file's iXML document, parsed by the framework's XML parser.
    std::unique_ptr<juce::XmlElement> ixmlOf (const juce::File& file)
    {
        juce::FileInputStream in (file);
        const auto text = engine::readIxmlText (in);
        return text ? juce::XmlDocument::parse (*text) : nullptr;
    }

    juce::String textAt (const juce::XmlElement& root, const juce::String& path)
    {
        const auto* e = &root;
        for (const auto& tag : juce::StringArray::fromTokens (path, "/", {}))
            if ((e = e != nullptr ? e->getChildByName (tag) : nullptr) == nullptr)
                return "(none)";
        return e->getAllSubText();
    }
}

// A take's document carries every field, escaped, under iXML's names (the start in the SPEED
// block as two 32-bit halves of the count since midnight, at the file's rate), and reads back
// whole; a file that is no take's (no file set) carries none of the take's fields.
TEST (IxmlChunk, ATakesDocumentCarriesEveryFieldAndReadsBack)
{
    engine::IxmlFields fields;
    fields.project = "Gig & <Co>";
    fields.trackName = "Vox \"1\" \xc3\xbc";
    fields.channel = 3;
    fields.utcOffsetSeconds = 3600;
    fields.familyUid = "0f8e-family";
    fields.totalFiles = 4;
    fields.fileSetIndex = 2;
    fields.take = 7;
    fields.notes = { "12A", juce::String::fromUTF8 ("line one\nf\xc3\xbc\xc3\x9f & <tag> \xf0\x9f\x8e\xb8"), true };
    fields.timestampSamples = ((juce::int64) 5 << 32) + 123;   // past 2^32: the high half counts
    fields.sampleRate = 48000.0;
    fields.bitsPerSample = 24;

    const auto document = engine::ixmlDocument (fields);
    EXPECT_TRUE (document.contains ("&lt;tag&gt;") && document.contains ("&amp; &lt;Co&gt;")) << document;
    const auto root = juce::XmlDocument::parse (document);
    ASSERT_NE (root, nullptr);

    const struct { const char* path; juce::String text; } expected[] = {
        { "PROJECT", "Gig & <Co>" },
        { "SCENE", "12A" },
        { "TAKE", "7" },
        { "CIRCLED", "TRUE" },
        { "NOTE", fields.notes.note },
        { "UTC_OFFSET", "+01:00" },
        { "SPEED/FILE_SAMPLE_RATE", "48000" },
        { "SPEED/AUDIO_BIT_DEPTH", "24" },
        { "SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", "5" },
        { "SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", "123" },
        { "SPEED/TIMESTAMP_SAMPLE_RATE", "48000" },
        { "FILE_SET/TOTAL_FILES", "4" },
        { "FILE_SET/FAMILY_UID", "0f8e-family" },
        { "FILE_SET/FILE_SET_INDEX", "2" },
        { "TRACK_LIST/TRACK/NAME", fields.trackName },
        { "TRACK_LIST/TRACK/CHANNEL_INDEX", "3" },
    };
    for (const auto& e : expected)
        EXPECT_EQ (textAt (*root, e.path), e.text) << e.path;

    const auto back = engine::parseIxml (document);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->project, fields.project);
    EXPECT_EQ (back->trackName, fields.trackName);
    EXPECT_EQ (back->channel, 3);
    EXPECT_EQ (back->utcOffsetSeconds, 3600);
    EXPECT_EQ (back->familyUid, fields.familyUid);
    EXPECT_EQ (back->totalFiles, 4);
    EXPECT_EQ (back->fileSetIndex, 2);
    EXPECT_EQ (back->take, 7);
    EXPECT_TRUE (back->notes == fields.notes);
    EXPECT_EQ (back->timestampSamples, fields.timestampSamples);
    EXPECT_EQ (back->sampleRate, 48000.0);
    EXPECT_EQ (back->bitsPerSample, 24);

    // Not circled, no number: CIRCLED says so, TAKE is left out.
    fields.notes.circled = false;
    fields.take = 0;
    const auto plainer = juce::XmlDocument::parse (engine::ixmlDocument (fields));
    EXPECT_EQ (textAt (*plainer, "CIRCLED"), "FALSE");
    EXPECT_EQ (textAt (*plainer, "TAKE"), "(none)");

    // A named channel's file of a take without Broadcast Wave: its name and number only.
    const auto named = juce::XmlDocument::parse (engine::ixmlDocument ({ "Take", "Kick", 1 }));
    for (const char* tag : { "SCENE", "NOTE", "CIRCLED", "TAKE", "FILE_SET", "SPEED" })
        EXPECT_EQ (named->getChildByName (tag), nullptr) << tag;
}

// Notes within the bounds always fit in a copy of the room, with every character the longest
// XML escape there is, beside the longest names; past the bounds, or with a control character,
// they are refused with the reason.
TEST (TakeNotes, NotesWithinTheBoundsAlwaysFitAndOthersAreRefused)
{
    const auto widest = [] (int n) { return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x10ffff), n); };
    engine::IxmlFields fields;
    fields.project = juce::String::repeatedString ("P", engine::maxPrefixLength);
    fields.trackName = widest (maxTrackNameLength);
    fields.channel = 128;
    fields.utcOffsetSeconds = -34200;
    fields.familyUid = juce::Uuid().toDashedString();
    fields.totalFiles = fields.fileSetIndex = 128;
    fields.take = 99999;
    fields.notes = { widest (engine::maxSceneCharacters), widest (engine::maxNoteCharacters), true };
    fields.timestampSamples = (juce::int64) 192000 * 86400;
    fields.sampleRate = 192000.0;
    fields.bitsPerSample = 24;
    EXPECT_EQ (engine::takeNotesProblem (fields.notes), "");
    EXPECT_TRUE (engine::fitsIxmlRegion (engine::ixmlDocument (fields))) << engine::ixmlDocument (fields).getNumBytesAsUTF8();

    const struct { engine::TakeNotes notes; const char* problem; } cases[] = {
        { { "12A", "two\nlines\tand a tab", false }, "" },
        { { widest (engine::maxSceneCharacters + 1), "", false }, "the scene is longer than 64 characters" },
        { { "", juce::String::repeatedString ("n", engine::maxNoteCharacters + 1), false }, "the note is longer than 500 characters" },
        { { "a\nb", "", false }, "the scene holds a control character" },
        { { "", "bell\x07", false }, "the note holds a control character" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::takeNotesProblem (c.notes), c.problem) << c.notes.scene << "|" << c.notes.note;
}

// A Broadcast Wave take is one file set: every file has the same family, its own index 1..N of
// N, the take's number, its scene and note, and the start the bext chunk gives in the SPEED
// block; the bext description names a named track. Notes set during the take reach the files
// while it records; after it they are changed in the closed files, twice (one copy of the room,
// then the other), everything else as it was, the audio untouched. A take without Broadcast Wave
// takes no notes, and a link named like a take file is not written through.
TEST (TakeNotes, ABroadcastWaveTakeIsOneFileSetWhoseNotesChangeDuringAndAfterIt)
{
    EngineRig rig;
    auto take = rig.take ({ 0, 2, 5 }, 24, "Scene");
    take.broadcastWave = true;
    take.takeNumber = 3;
    take.notes = { "12A", "first & <best>", false };
    take.trackNames = { "Kick", "", "", "", "", "Vox" };
    const auto firstFrame = rig.device->framesDelivered;
    ASSERT_TRUE (rig.recorder.start (take).started);
    rig.pumpTone (48000);

    const engine::TakeNotes during { "12B", "changed while recording", true };
    ASSERT_TRUE (rig.recorder.setTakeNotes (during));
    const auto third = take.fileFor (5);
    EXPECT_TRUE (runMessagesUntil ([&] { rig.pumpTone (4800); return engine::readTakeFile (third).notes == during; }, 10000))
        << "the notes did not reach a file of the running take";
    rig.pumpTone (24000);
    const auto& closed = rig.stopAndWait();
    ASSERT_EQ (closed.files.size(), 3u);
    const auto frames = closed.files[0].samples;

    juce::String family;
    const struct { int channel; const char* name; } files[] = { { 0, "Kick" }, { 2, "" }, { 5, "Vox" } };
    for (size_t k = 0; k < 3; ++k)
    {
        const auto file = take.fileFor (files[k].channel);
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (wavChunkIds (file).joinIntoString (" "), "JUNK fmt  bext JUNK iXML JUNK data");
        const auto read = engine::readTakeFile (file);
        EXPECT_TRUE (read.notes == during);
        EXPECT_EQ (read.takeNumber, 3);
        EXPECT_EQ (read.trackName, files[k].name);

        const auto root = ixmlOf (file);
        ASSERT_NE (root, nullptr);
        if (k == 0)
            family = textAt (*root, "FILE_SET/FAMILY_UID");
        EXPECT_EQ (textAt (*root, "FILE_SET/FAMILY_UID"), family);
        EXPECT_EQ (textAt (*root, "FILE_SET/TOTAL_FILES"), "3");
        EXPECT_EQ (textAt (*root, "FILE_SET/FILE_SET_INDEX"), juce::String (k + 1));
        EXPECT_EQ (textAt (*root, "PROJECT"), "Scene");
        EXPECT_EQ (textAt (*root, "SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO").getLargeIntValue(), read.timeReference);
        EXPECT_EQ (textAt (*root, "SPEED/TIMESTAMP_SAMPLE_RATE"), "48000");

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        const auto description = reader->metadataValues[juce::WavAudioFormat::bwavDescription];
        EXPECT_EQ (description, (juce::String (files[k].name).isNotEmpty() ? juce::String (files[k].name) + ": " : juce::String())
                                    + "Test - Eight, input " + juce::String (files[k].channel + 1) + " (in " + juce::String (files[k].channel + 1) + ")");
        expectToneFile (file, files[k].channel, 24, 48000, frames, firstFrame);
    }
    EXPECT_GT (family.length(), 30);

    // After the take: one copy of the room, then the other.
    for (const auto& after : { engine::TakeNotes { "13", "after", false }, engine::TakeNotes { "", "", true } })
        for (const auto& f : files)
        {
            const auto file = take.fileFor (f.channel);
            SCOPED_TRACE (file.getFileName() + " " + after.scene);
            const auto before = engine::readTakeFile (file);
            ASSERT_TRUE (engine::changeTakeFileNotes (file, after).wasOk());
            const auto read = engine::readTakeFile (file);
            EXPECT_TRUE (read.notes == after);
            EXPECT_EQ (read.familyUid, family);
            EXPECT_EQ (read.trackName, before.trackName);
            EXPECT_EQ (read.timeReference, before.timeReference);
            EXPECT_EQ (read.utcOffsetSeconds, before.utcOffsetSeconds);
            EXPECT_EQ (wavChunkIds (file).joinIntoString (" "), "JUNK fmt  bext JUNK iXML JUNK data");
            expectToneFile (file, f.channel, 24, 48000, frames, firstFrame);
        }

    // Without Broadcast Wave: no notes, during or after.
    auto plain = rig.take ({ 1 }, 24, "Plain");
    plain.trackNames = { "", "Named" };
    ASSERT_TRUE (rig.recorder.start (plain).started);
    EXPECT_FALSE (rig.recorder.setTakeNotes (during));
    rig.pumpTone (4800);
    rig.stopAndWait();
    const auto refused = engine::changeTakeFileNotes (plain.fileFor (1), during);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("made without --bwf")) << refused.getErrorMessage();

    // A link named like a take file, to a take's own: refused, its target untouched.
    const auto link = plain.takeFolder().getChildFile ("Plain05.wav");
    ASSERT_EQ (symlink (take.fileFor (0).getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
    const auto target = engine::readTakeFile (take.fileFor (0)).notes;
    const auto linked = engine::changeTakeFileNotes (link, { "x", "through a link", false });
    EXPECT_TRUE (linked.getErrorMessage().contains ("is a link")) << linked.getErrorMessage();
    EXPECT_TRUE (engine::readTakeFile (take.fileFor (0)).notes == target);
}
