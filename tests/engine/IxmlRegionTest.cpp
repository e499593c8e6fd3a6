#include <gtest/gtest.h>

#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/IxmlRegion.h"
#include "engine/TakeFileNotes.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "support/WavFile.h"

// A change of a file's notes cut off anywhere leaves a file every reader reads, with the old
// notes or the new: the writes go to a file through a target that stops after a given number of
// bytes (the write that crosses it taken in part), or at a given sync.
namespace
{
    class CutTarget final : public engine::IxmlRegionTarget
    {
    public:
        CutTarget (const juce::File& file, juce::int64 bytes, int syncs) : out (file), bytesLeft (bytes), syncsLeft (syncs) {}

        bool writeAt (juce::int64 position, const void* data, size_t numBytes) override
        {
            const auto taken = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) numBytes, bytesLeft);
            bytesLeft -= (juce::int64) taken;
            EXPECT_TRUE (out.setPosition (position) && out.write (data, taken));
            out.flush();
            return taken == numBytes;
        }

        bool sync() override { return syncsLeft-- > 0; }

    private:
        juce::FileOutputStream out;
        juce::int64 bytesLeft;
        int syncsLeft;
    };

    constexpr int frames = 4801;   // an odd number of bytes of audio: the pad byte

    // A track file of a Broadcast Wave take, with the room for its notes, holding `frames` of a ramp.
    void makeFile (const juce::File& file, const engine::TakeNotes& notes)
    {
        engine::IxmlFields fields { "Cut", "Kick & <1>", 1 };
        fields.familyUid = "family";
        fields.totalFiles = fields.fileSetIndex = 1;
        fields.notes = notes;
        fields.timestampSamples = 48000;
        fields.sampleRate = 48000.0;
        fields.bitsPerSample = 24;
        auto writer = engine::TakeFileWriter::create (file, 48000.0, 24, {}, engine::broadcastWaveMetadata ("Kick: input 1", 1000000, 48000.0),
                                                      engine::ixmlRegion (engine::ixmlDocument (fields)));
        ASSERT_NE (writer, nullptr);
        std::vector<float> ramp (frames);
        for (int i = 0; i < frames; ++i)
            ramp[(size_t) i] = (float) ((i % 2000) - 1000) / 1024.0f;
        std::vector<int> scratch (frames);
        ASSERT_TRUE (writer->write (ramp.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
    }

    std::vector<int> audioOf (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->lengthInSamples != frames)
            return {};
        std::vector<int> samples (frames);
        int* channels[] = { samples.data() };
        return reader->read (channels, 1, 0, frames, false) ? samples : std::vector<int>();
    }

    // The notes every reader finds: the framework's WAV reader reads the audio, the bounded
    // chunk reader the header and the document, which the framework's XML parser reads too.
    std::optional<engine::TakeNotes> notesReadBack (const juce::File& file, const std::vector<int>& audio)
    {
        const auto read = engine::readTakeFile (file);
        juce::FileInputStream in (file);
        const auto text = engine::readIxmlText (in);
        const auto root = text ? juce::XmlDocument::parse (*text) : nullptr;
        if (! read.readable || read.lengthSamples != frames || audioOf (file) != audio || root == nullptr
            || root->getChildByName ("NOTE") == nullptr || root->getChildByName ("NOTE")->getAllSubText() != read.notes.note)
            return std::nullopt;
        return read.notes;
    }

    // sndfile-info and Python (its wave module, and its XML parser over the chunk it walks to)
    // read the file: the note Python finds, or why one of them did not.
    juce::String toolsRead (const juce::File& file)
    {
        juce::ChildProcess info;
        if (info.start (juce::StringArray { "sndfile-info", file.getFullPathName() }))
        {
            const auto said = info.readAllProcessOutput();
            if (info.getExitCode() != 0 || said.contains ("rror") || said.contains ("should have been"))
                return "sndfile-info: " + said;
        }

        static const char* script = R"(
import struct, sys, wave, xml.etree.ElementTree as ET
path = sys.argv[1]
assert wave.open(path).getnframes() == int(sys.argv[2])
f = open(path, "rb"); f.seek(12)
while True:
    cid, size = struct.unpack("<4sI", f.read(8))
    if cid == b"iXML":
        print(ET.fromstring(f.read(size)).findtext("NOTE")); break
    assert cid != b"data", "no iXML chunk"
    f.seek(size + (size & 1), 1)
)";
        juce::ChildProcess python;
        if (! python.start (juce::StringArray { "python3", "-c", script, file.getFullPathName(), juce::String (frames) }))
            return "python3 did not start";
        const auto said = python.readAllProcessOutput().trim();
        return python.getExitCode() == 0 ? said : "python: " + said;
    }
}

// From either copy of the room to the other: a change stopped after every byte of its writes,
// and at each of its syncs, leaves the old notes until the selector's byte is written, then the
// new, read alike by every reader and the tools; the change left whole reads the new notes.
TEST (IxmlRegion, AChangeCutAnywhereLeavesTheOldNotesOrTheNew)
{
    const auto folder = juce::File::createTempFile ("ixml-cuts");
    ASSERT_TRUE (folder.createDirectory());
    const auto pristine = folder.getChildFile ("Pristine.wav"), file = folder.getChildFile ("Cut.wav");
    const engine::TakeNotes first { "1", "first", false }, second { "2", juce::String::fromUTF8 ("second, longer: \xc3\xbc & <x>"), true },
                            third { "3", "", false };
    makeFile (pristine, first);
    const auto audio = audioOf (pristine);
    ASSERT_EQ ((int) audio.size(), frames);

    const auto writes = (juce::int64) engine::ixmlCopyBytes + 1;   // the copy, then the selector
    for (const auto& [before, after] : { std::pair { first, second }, std::pair { second, third } })
    {
        SCOPED_TRACE ("from " + before.scene + " to " + after.scene);
        ASSERT_EQ (notesReadBack (pristine, audio), before);
        juce::String problem;
        const auto change = engine::prepareNotesChange (pristine, after, problem);
        ASSERT_TRUE (change.has_value()) << problem;

        for (juce::int64 cut = 0; cut <= writes; ++cut)
            for (int syncs : { 0, 1, 2 })
            {
                if (syncs < 2 && cut != (syncs == 0 ? engine::ixmlCopyBytes : writes))
                    continue;   // a failed sync stops the change where the writes before it end

                ASSERT_TRUE (pristine.copyFileTo (file));
                CutTarget target (file, cut, syncs);
                auto place = change->place;
                const bool whole = engine::changeIxmlRegion (target, place, change->document);
                EXPECT_EQ (whole, cut == writes && syncs == 2) << cut;

                const auto expected = cut == writes ? after : before;   // the selector written: the new notes
                const auto read = notesReadBack (file, audio);
                ASSERT_EQ (read, expected) << "cut after " << cut << " bytes, at sync " << syncs;
                if (cut % 1024 == 0 || cut >= writes - 2 || syncs < 2)
                {
                    ASSERT_EQ (toolsRead (file), expected.note) << "cut after " << cut << " bytes";
                }
            }

        // The change made whole becomes the next one's start.
        ASSERT_TRUE (engine::changeTakeFileNotes (pristine, after).wasOk());
    }

    folder.deleteRecursively();
}

// The room's layout: the walk reaches one iXML chunk (the copy the selector names) between JUNK
// chunks, at the same place in the file's chunk order for either copy, and the first chunk's
// sizes for the two copies differ in one byte.
TEST (IxmlRegion, TheWalkReachesOneCopyWhicheverItIs)
{
    const auto region = engine::ixmlRegion ("<BWFXML/>");
    ASSERT_EQ ((int) region.getSize(), engine::ixmlRegionBytes);
    ASSERT_TRUE (engine::ixmlRegion (juce::String::repeatedString ("x", engine::ixmlCopyBytes + 1)).isEmpty());

    auto walk = [] (const juce::MemoryBlock& r)
    {
        juce::StringArray ids;
        juce::MemoryInputStream in (r, false);
        for (juce::int64 at = 0; at + 8 <= (juce::int64) r.getSize();)
        {
            in.setPosition (at);
            char id[5] {};
            in.read (id, 4);
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            ids.add (juce::String (id) + (juce::String (id) == "iXML" ? juce::String::fromUTF8 ((const char*) r.getData() + at + 8, 9) : ""));
            at += 8 + size + (size & 1);
            if (at == (juce::int64) r.getSize())
                ids.add ("end");
        }
        return ids.joinIntoString (" ");
    };

    auto changed = region;
    engine::IxmlRegionPlace place;
    engine::changeIxmlRegionIn (changed, place, "<B2/>    ");
    EXPECT_EQ (place.copy, 1);
    EXPECT_EQ (walk (region), "JUNK iXML<BWFXML/> JUNK end");
    EXPECT_EQ (walk (changed), "JUNK iXML<B2/>     JUNK end");

    int differing = 0;
    for (size_t i = 0; i < region.getSize(); ++i)
        if (i < 8 && region[i] != changed[i])
            ++differing;
    EXPECT_EQ (differing, 1);
}
