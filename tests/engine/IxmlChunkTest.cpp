#include <gtest/gtest.h>

#include "engine/IxmlChunk.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "support/EngineRig.h"
#include "support/ScopedTimeZone.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"

namespace
{
    juce::uint32 uint32At (const juce::File& file, juce::int64 position)
    {
        juce::FileInputStream in (file);
        in.setPosition (position);
        return (juce::uint32) in.readInt();
    }
}

// The document holds the name and the file's number as XML text, escaped, on one line: what it
// says reads back whole, and the chunk around it counts its bytes and keeps an even length.
TEST (IxmlChunk, TheDocumentCarriesTheNameAndNumberEscaped)
{
    struct Case
    {
        const char* project;
        const char* name;   // UTF-8
        int channel;
    };
    const Case cases[] = {
        { "Band", "Kick", 1 },
        { "Band", "Vox & <1>", 4 },
        { "", "\"Gitarre\" ünd 'Bass' > 2", 12 },
        { "Take_1", "a", 128 },
        { "Take_1", "ab", 128 },   // of the two, one document is odd and one even
    };

    for (const auto& c : cases)
    {
        const engine::IxmlFields fields { c.project, juce::CharPointer_UTF8 (c.name), c.channel };
        SCOPED_TRACE (fields.trackName);
        const auto document = engine::ixmlDocument (fields);
        EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>1.61</IXML_VERSION>"));
        EXPECT_FALSE (document.containsAnyOf ("\r\n"));
        EXPECT_EQ (document.contains ("<PROJECT>"), juce::String (c.project).isNotEmpty());
        EXPECT_TRUE (document.contains ("<TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT><TRACK><CHANNEL_INDEX>" + juce::String (c.channel)
                                        + "</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>"));

        const auto read = engine::parseIxml (document);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->trackName, fields.trackName);
        EXPECT_EQ (read->channel, c.channel);
        EXPECT_EQ (read->project, c.project);

        // An even size, with no pad byte after it (libsndfile reads no RF64 header that has one):
        // an odd document is followed by a space inside the chunk.
        const auto chunk = engine::ixmlChunk (fields);
        const auto bytes = (size_t) document.getNumBytesAsUTF8();
        const auto even = bytes + (bytes & 1);
        ASSERT_EQ (chunk.getSize(), 8 + even);
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()), 4), "iXML");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4), even);
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) even),
                   (bytes & 1) != 0 ? document + " " : document);
        EXPECT_EQ (engine::parseIxml (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) even))->trackName,
                   fields.trackName);
    }

    EXPECT_EQ (engine::ixmlDocument ({ "Band", "Vox & <1>", 4 }),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>1.61</IXML_VERSION><PROJECT>Band</PROJECT>"
               "<TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT><TRACK><CHANNEL_INDEX>4</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>"
               "<NAME>Vox &amp; &lt;1&gt;</NAME></TRACK></TRACK_LIST></BWFXML>");
}

// A Broadcast Wave file's chunk carries the zone of its start as an element of its own, with a
// track name or without one: it reads back, east and west of UTC; a chunk without it, or with
// text that is no offset, reads as no zone.
TEST (IxmlChunk, TheZoneOfTheStartReadsBackWithOrWithoutAName)
{
    struct Case
    {
        const char* name;
        std::optional<int> offset;
        const char* element;   // nullptr: none
    };
    const Case cases[] = {
        { "Kick", 3600, "<UTC_OFFSET>+01:00</UTC_OFFSET>" },
        { "", 7200, "<UTC_OFFSET>+02:00</UTC_OFFSET>" },
        { "", -5 * 3600 - 1800, "<UTC_OFFSET>-05:30</UTC_OFFSET>" },
        { "Vox", 0, "<UTC_OFFSET>+00:00</UTC_OFFSET>" },
        { "Vox", std::nullopt, nullptr },
    };

    for (const auto& c : cases)
    {
        engine::IxmlFields fields { "Take", c.name, 3 };
        fields.utcOffsetSeconds = c.offset;
        const auto document = engine::ixmlDocument (fields);
        SCOPED_TRACE (document);
        EXPECT_EQ (document.contains ("UTC_OFFSET"), c.element != nullptr);
        if (c.element != nullptr)
        {
            EXPECT_TRUE (document.contains (juce::String ("<PROJECT>Take</PROJECT>") + c.element + "<TRACK_LIST>"));
        }
        EXPECT_EQ (document.contains ("<NAME>"), juce::String (c.name).isNotEmpty());

        const auto read = engine::parseIxml (document);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->utcOffsetSeconds, c.offset);
        EXPECT_EQ (read->trackName, c.name);
        EXPECT_EQ (read->channel, 3);
    }

    EXPECT_FALSE (engine::parseIxml ("<BWFXML><UTC_OFFSET>summer</UTC_OFFSET></BWFXML>").value().utcOffsetSeconds.has_value());
    EXPECT_EQ (engine::parseIxml ("<BWFXML>\n <UTC_OFFSET> -03:00 </UTC_OFFSET>\n</BWFXML>").value().utcOffsetSeconds, -3 * 3600);
}

// A take's named channels carry their name and number in their own file, Broadcast Wave or not;
// a name given to a channel the take does not record goes nowhere. Without Broadcast Wave an
// unnamed channel's file has no iXML chunk; with it every file has one, with its number and the
// zone of its start (a zone two hours east here), and a name only when it has one. The chunk
// stays through the header rewrites of a take of a second (twice a second), the sizes count it,
// and the audio is untouched.
TEST (IxmlChunk, NamedChannelsCarryTheirNameInTheirOwnFileOnly)
{
    const ScopedTimeZone zone ("XYZ-2");
    EngineRig rig;

    for (bool broadcastWave : { false, true })
    {
        SCOPED_TRACE (broadcastWave ? "Broadcast Wave" : "plain");
        auto take = rig.take ({ 0, 2, 5 }, 24, broadcastWave ? "Stamped" : "Plain");
        take.broadcastWave = broadcastWave;
        take.trackNames = { "Kick", "Snare", "", "", "", "Vox & <1>" };
        const auto firstFrame = rig.device->framesDelivered;
        ASSERT_TRUE (rig.recorder.start (take).started);
        rig.pumpTone (48000);
        rig.stopAndWait();

        const struct { int channel; const char* name; } expected[] = { { 0, "Kick" }, { 2, "" }, { 5, "Vox & <1>" } };
        for (const auto& e : expected)
        {
            const auto file = take.fileFor (e.channel);
            SCOPED_TRACE (file.getFileName());
            const bool named = juce::String (e.name).isNotEmpty();

            juce::StringArray chunks { "JUNK", "fmt " };
            if (broadcastWave)
                chunks.add ("bext");   // the framework's, for the start time: its only chunk
            if (broadcastWave)
                chunks.addArray ({ "JUNK", "iXML", "JUNK" });   // in the room for changes of the take's notes
            else if (named)
                chunks.add ("iXML");
            chunks.add ("data");
            EXPECT_EQ (wavChunkIds (file).joinIntoString (" "), chunks.joinIntoString (" "));
            EXPECT_EQ ((juce::int64) uint32At (file, 4), file.getSize() - 8);

            const auto read = engine::readTakeFile (file);
            EXPECT_TRUE (read.readable);
            EXPECT_EQ (read.hasStart, broadcastWave);
            EXPECT_EQ (read.trackName, e.name);
            EXPECT_EQ (read.trackNumber, named || broadcastWave ? e.channel + 1 : 0);
            EXPECT_EQ (read.utcOffsetSeconds, broadcastWave ? std::optional<int> (7200) : std::nullopt);
            expectToneFile (file, e.channel, 24, 48000, 48000, firstFrame);
        }
        EXPECT_FALSE (take.fileFor (1).exists());
    }
}

// The references of a document are checked in one walk over its text: one of 12,000 references
// (most of the largest chunk read) reads whole, with letters beyond ASCII before and
// among them (a check counting characters where it walks bytes would cut them wrong). A reference
// other than XML's five and characters' is refused wherever it stands, the last of thousands
// among them, as are one with no ';', a document type and a processing instruction.
TEST (IxmlChunk, ReferencesAreCheckedInOneWalkOverTheText)
{
    const auto document = [] (const juce::String& project, const juce::String& name)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><PROJECT>" + project + "</PROJECT><TRACK_LIST><TRACK>"
               "<CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>" + name + "</NAME></TRACK></TRACK_LIST></BWFXML>";
    };
    const auto many = juce::String::repeatedString ("&amp;", 11995);
    const auto letters = juce::String (juce::CharPointer_UTF8 ("\xc3\x9c" "bung \xc3\xa9"));

    const auto read = engine::parseIxml (document (letters + many, letters + " &lt;1&gt; &quot;&apos;&#x4B;&#105;"));
    ASSERT_TRUE (read.has_value());
    EXPECT_LE (document (letters + many, "").getNumBytesAsUTF8(), (size_t) engine::maxIxmlBytes);   // a chunk the reader takes
    EXPECT_EQ (read->project, letters + juce::String::repeatedString ("&", 11995));
    EXPECT_EQ (read->trackName, letters + " <1> \"'Ki");
    EXPECT_EQ (read->channel, 3);

    const juce::String refused[] = {
        document (many, "&kick;"),
        document (letters + many + "&#x;", "Kick"),
        document (many, "&#;"),
        document (many, "&#12a;"),
        document (many, "&#xZZ;"),
        document (many, "& amp;"),
        document (many + "&amp<A/>;", "Kick"),
        document (letters + many, "&amp"),
        document (many, "Kick") + "&",
        "<?xml version=\"1.0\"?><!DOCTYPE BWFXML [<!ENTITY a \"b\">]>" + document (many, "&a;").fromFirstOccurrenceOf ("?>", false, false),
        document (many, "<?x y?>Kick"),
        document (many, juce::String::repeatedString ("<A/>", 4096)),
    };
    for (const auto& text : refused)
        EXPECT_FALSE (engine::parseIxml (text).has_value()) << text.getLastCharacters (120);
}

// The reader takes only an iXML chunk it can read: one that is no XML, no UTF-8, a document
// nesting deeper than any, one holding a processing instruction, or one larger than it reads,
// is passed over (the file stays readable, with no name; the framework's reader, which would
// read past a chunk that is no UTF-8, never sees an XML chunk); a chunk after the audio is not
// looked for. A chunk of another recorder with more tracks gives its first. A file of more
// chunks than any WAV file has is not read.
TEST (IxmlChunk, AChunkThatCannotBeReadIsPassedOver)
{
    auto chunkOf = [] (const juce::MemoryBlock& text)
    {
        juce::MemoryOutputStream out;
        out.write ("iXML", 4);
        out.writeInt ((int) text.getSize());
        out << text;
        if ((text.getSize() & 1) != 0)
            out.writeByte (0);
        return out.getMemoryBlock();
    };
    auto textOf = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    const juce::String deep = juce::String::repeatedString ("<A>", 5000) + juce::String::repeatedString ("</A>", 5000);
    const unsigned char notUtf8[] = { '<', 'B', 'W', 'F', 'X', 'M', 'L', '>', 0xc3 };
    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        const char* trackName;
        int trackNumber;
    };
    const Case cases[] = {
        { "ours", engine::ixmlChunk ({ "Band", "Kick", 3 }), "Kick", 3 },
        { "another recorder's, two tracks",
          chunkOf (textOf ("<?xml version=\"1.0\"?>\n<BWFXML>\n <PROJECT>p</PROJECT>\n <TRACK_LIST>\n  <TRACK_COUNT>2</TRACK_COUNT>\n"
                           "  <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME> Boom </NAME></TRACK>\n"
                           "  <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>Lav</NAME></TRACK>\n </TRACK_LIST>\n</BWFXML>\n")),
          "Boom", 1 },
        { "no XML", chunkOf (textOf ("Kick")), "", 0 },
        { "no UTF-8", chunkOf (juce::MemoryBlock (notUtf8, sizeof (notUtf8))), "", 0 },
        { "an axml chunk that is no UTF-8", [&] { auto c = chunkOf (juce::MemoryBlock (notUtf8, sizeof (notUtf8))); c.copyFrom ("axml", 0, 4); return c; }(), "", 0 },
        { "nesting deeper than any", chunkOf (textOf ("<BWFXML>" + deep + "</BWFXML>")), "", 0 },
        { "a processing instruction", chunkOf (textOf ("<?xml version=\"1.0\"?><BWFXML><?x y?><TRACK_LIST><TRACK><NAME>Kick</NAME></TRACK></TRACK_LIST></BWFXML>")), "", 0 },
        { "an entity that names itself",
          chunkOf (textOf ("<?xml version=\"1.0\"?><!DOCTYPE BWFXML [<!ENTITY a \"&&a;\">]><BWFXML><TRACK_LIST><TRACK><NAME>&a;</NAME></TRACK></TRACK_LIST></BWFXML>")), "", 0 },
        { "an entity of its own",
          chunkOf (textOf ("<BWFXML><TRACK_LIST><TRACK><NAME>&kick;</NAME></TRACK></TRACK_LIST></BWFXML>")), "", 0 },
        { "XML's own references",
          chunkOf (textOf ("<BWFXML><TRACK_LIST><TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>A &amp; B &#x4b;&#105;</NAME></TRACK></TRACK_LIST></BWFXML>")), "A & B Ki", 2 },
        { "larger than read", chunkOf (textOf (engine::ixmlDocument ({ "Band", "Kick", 3 }) + juce::String::repeatedString (" ", (int) engine::maxIxmlBytes))), "", 0 },
    };

    const auto folder = juce::File::createTempFile ("ixml-read");
    ASSERT_TRUE (folder.createDirectory());
    const std::vector<float> silence (100, 0.0f);
    std::vector<int> scratch (100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("Track01.wav");
        (void) file.deleteFile();   // a stream opened on a file appends to it
        {
            auto writer = engine::TakeFileWriter::create (file, 48000.0, 16, {}, {}, c.chunk);
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->write (silence.data(), 100, scratch.data()));
            ASSERT_TRUE (writer->close());
        }

        const auto read = engine::readTakeFile (file);
        EXPECT_TRUE (read.readable);
        EXPECT_EQ (read.lengthSamples, 100);
        EXPECT_EQ (read.trackName, c.trackName);
        EXPECT_EQ (read.trackNumber, c.trackNumber);
        EXPECT_TRUE (WavFile::read (file).valid);
    }

    // After the audio: not looked for.
    const auto file = folder.getChildFile ("Track02.wav");
    {
        auto writer = engine::TakeFileWriter::create (file, 48000.0, 16, {});
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->write (silence.data(), 100, scratch.data()));
        ASSERT_TRUE (writer->close());
    }
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out << engine::ixmlChunk ({ "Band", "Kick", 3 });
    }
    EXPECT_EQ (engine::readTakeFile (file).trackName, "");

    // More chunks than any WAV file has: not read.
    const auto many = folder.getChildFile ("Track03.wav");
    {
        auto writer = engine::TakeFileWriter::create (many, 48000.0, 16, {});
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->write (silence.data(), 100, scratch.data()));
        ASSERT_TRUE (writer->close());
    }
    {
        juce::FileOutputStream out (many);
        ASSERT_TRUE (out.openedOk());
        for (int i = 0; i < 5000; ++i)
            out.write ("JUNK\0\0\0\0", 8);
    }
    EXPECT_TRUE (engine::readTakeFile (file).readable);
    EXPECT_FALSE (engine::readTakeFile (many).readable);

    folder.deleteRecursively();
}
