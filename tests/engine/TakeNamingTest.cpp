#include <gtest/gtest.h>

#include "engine/TakeNaming.h"

TEST (TakeNaming, FileNamesRunPrefixAndTwoDigitNumberTogether)
{
    struct Case
    {
        const char* prefixText;
        int channel;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        { "Track", 0, "Track", "Track01.wav" },
        { "Track", 9, "Track", "Track10.wav" },
        { "Track", 120, "Track", "Track121.wav" },
        { "Take_1", 2, "Take_1", "Take_103.wav" },
        { "", 0, "Track", "Track01.wav" },
    };

    for (const auto& c : cases)
    {
        const auto prefix = engine::takePrefix (c.prefixText);
        EXPECT_EQ (prefix, c.folder);
        EXPECT_EQ (engine::takeFileName (prefix, c.channel), c.file);
    }
}

TEST (TakeNaming, PrefixesThatWouldLeaveTheDestinationAreRefused)
{
    for (const char* bad : { "../evil", "..", ".", "a/b", "/abs", "x\\y", "tab\there", "bell\x07" })
        EXPECT_FALSE (engine::isSafeTakePrefix (bad)) << bad;
    for (const char* fine : { "Track", "Take_1", "my take", "...x", "ünïcode", "a.b" })
        EXPECT_TRUE (engine::isSafeTakePrefix (juce::CharPointer_UTF8 (fine))) << fine;
}

// What the prefix editor takes typed (the empty prefix too: the take is then "Track"), and what a
// command or the API takes as a take's name (not empty).
TEST (TakeNaming, PrefixesAreLettersDigitsDashAndUnderscoreTwentyAtMost)
{
    struct Case
    {
        juce::String prefix;
        bool typed;
        bool takeName;
    };
    const Case cases[] = {
        { "Track", true, true },
        { "Take_1-b", true, true },
        { juce::String::repeatedString ("a", 20), true, true },
        { juce::String::repeatedString ("a", 21), false, false },
        { "", true, false },
        { "my take", false, false },
        { "../up", false, false },
        { "a.b", false, false },
        { juce::CharPointer_UTF8 ("\xc3\xbc"), false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (engine::isAcceptablePrefix (c.prefix), c.typed) << c.prefix;
        EXPECT_EQ (engine::isTakeName (c.prefix), c.takeName) << c.prefix;
        EXPECT_EQ (engine::isGivenPrefix (c.prefix), c.takeName) << c.prefix;
    }
    EXPECT_EQ (engine::takePrefix ({}), engine::defaultTakePrefix);
    EXPECT_TRUE (engine::isTakeName (engine::defaultTakePrefix));
}

TEST (TakeNaming, ARefusedPrefixIsNamedWithTheRule)
{
    EXPECT_EQ (engine::prefixRefusal ("my take"), "the prefix \"my take\" is not allowed: at most 20 letters, digits, '-' and '_'");
}

// The files of a take as the recorder names them, and nothing else: what the API lists and serves.
TEST (TakeNaming, TakeFilesAreTheTakesNameAndTheChannelNumberAsTheRecorderWritesIt)
{
    struct Case
    {
        const char* take;
        const char* file;
        bool isTakeFile;
    };
    const Case cases[] = {
        { "Track", "Track01.wav", true },
        { "Track", "Track999.wav", true },
        { "Take_1", "Take_103.wav", true },
        { "Track", "Track99.wav", true },
        { "Track", "Track100.wav", true },
        { "Track", "Track1000.wav", true },
        { "Track", "Track2048.wav", true },
        { "Track", "Track999999.wav", true },
        { "Track", "Track1.wav", false },
        { "Track", "Track001.wav", false },
        { "Track", "Track0100.wav", false },
        { "Track", "Track00.wav", false },
        { "Track", "Track000.wav", false },
        { "Track", "Track+12.wav", false },
        { "Track", "Track-12.wav", false },
        { "Track", "Track 12.wav", false },
        { "Track", "Track.wav", false },
        { "Track", "Track1000000.wav", false },
        { "Track", "Track99999999999999999999.wav", false },
        { "Track", "Track01.WAV", false },
        { "Track", "Track0a.wav", false },
        { "Track", "Other01.wav", false },
        { "Track", "Track01.wav.txt", false },
        { "", "01.wav", false },
        { "..", "..01.wav", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (engine::isTakeFileName (c.take, c.file), c.isTakeFile) << c.take << " " << c.file;

    for (int channel : { 0, 8, 9, 98, 99, 120, 998, 999, 2047, 99999, 999998 })
        EXPECT_TRUE (engine::isTakeFileName ("Track", engine::takeFileName ("Track", channel))) << channel;
}

// A download is served only under a take's name and one of its file names: "." and ".." as the
// take resolve to files that are inside the folder and no links, so nothing but the names keeps
// them out (a file lying loose in the folder; a take reached through its parent).
TEST (TakeNaming, DownloadsNeedTheTakesNameEvenInsideTheFolder)
{
    const auto root = juce::File::createTempFile ("servable");
    const auto takes = root.getChildFile ("takes");
    ASSERT_TRUE (takes.getChildFile ("Track").createDirectory());
    ASSERT_TRUE (takes.getChildFile ("Track").getChildFile ("Track01.wav").replaceWithText ("RIFF"));
    ASSERT_TRUE (takes.getChildFile ("Loose01.wav").replaceWithText ("RIFF"));
    ASSERT_TRUE (takes.getChildFile ("Track").getChildFile ("Track").createDirectory());
    ASSERT_TRUE (takes.getChildFile ("Track").getChildFile ("Track").getChildFile ("Track01.wav").replaceWithText ("RIFF"));

    struct Case
    {
        juce::File folder;
        const char* take;
        const char* file;
        bool served;
    };
    const Case cases[] = {
        { takes, "Track", "Track01.wav", true },
        { takes, ".", "Loose01.wav", false },           // takes/./Loose01.wav
        { takes, ".", "Track/Track01.wav", false },     // takes/./Track/Track01.wav
        { takes.getChildFile ("Track"), "..", "Track/Track01.wav", false },   // takes/Track/../Track/Track01.wav
        { takes.getChildFile ("Track"), "..", "Track/Track/Track01.wav", false },
        { takes, "Track", ".", false },
        { takes, "Track", "..", false },
        { takes, "Track/Track", "Track01.wav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::servableTakeFile (c.folder, c.take, c.file) != juce::File(), c.served) << c.take << " " << c.file;

    root.deleteRecursively();
}

// Channels' names as a command is given them: in the order given, trimmed, an empty one leaving
// its channel unnamed; a control character or more than 64 characters (not bytes) is refused
// with the reason.
TEST (TakeNaming, TrackNamesAreReadInOrderTrimmedAndCheckedOneByOne)
{
    struct Case
    {
        const char* text;   // UTF-8
        std::vector<const char*> names;
        const char* refusal;   // a part of the reason; nullptr: accepted
    };
    const juce::String longest = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xbc"), 64);   // 64 characters, 128 bytes
    const juce::String tooLong = longest + "x";
    const Case cases[] = {
        { "Kick,Vox 1", { "Kick", "Vox 1" }, nullptr },
        { "Kick,,Vox 1", { "Kick", "", "Vox 1" }, nullptr },
        { "  Kick  , Vox 1 ,", { "Kick", "Vox 1", "" }, nullptr },
        { ",Snare", { "", "Snare" }, nullptr },
        { "", {}, nullptr },
        { "Vox & <1>,\"Gitarre\" \xc3\xbc", { "Vox & <1>", "\"Gitarre\" \xc3\xbc" }, nullptr },
        { longest.toRawUTF8(), { longest.toRawUTF8() }, nullptr },
        { tooLong.toRawUTF8(), {}, "longer than 64 characters" },
        { "Kick,Sn\x07re", {}, "control character" },
        { "Kick,Vox\t1", {}, "control character" },
        { "Del\x7f", {}, "control character" },
        { "C1 \xc2\x85", {}, "control character" },
        { "Half \xed\xa0\x80", {}, "no text (U+D800)" },
        { "None \xef\xbf\xbf", {}, "no text (U+FFFF)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String error;
        const auto names = engine::parseTrackNames (juce::CharPointer_UTF8 (c.text), error);
        if (c.refusal == nullptr)
        {
            ASSERT_TRUE (names.has_value()) << error;
            std::vector<juce::String> expected;
            for (const char* name : c.names)
                expected.push_back (juce::CharPointer_UTF8 (name));
            EXPECT_EQ (*names, expected);
            EXPECT_TRUE (error.isEmpty());
        }
        else
        {
            EXPECT_FALSE (names.has_value());
            EXPECT_TRUE (error.contains (c.refusal)) << error;
        }
    }
}

// Numbered takes: the take's number and the channel's never run together, whatever the prefix
// ends in; every name made is one the API lists and serves, and taken apart gives the prefix and
// number back.
TEST (TakeNaming, NumberedTakesKeepPrefixTakeNumberAndChannelApart)
{
    struct Case
    {
        const char* prefix;
        int number;
        int channel;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        { "Gig", 1, 0, "Gig-001", "Gig-001_01.wav" },
        { "Gig", 42, 9, "Gig-042", "Gig-042_10.wav" },
        { "Gig", 999, 120, "Gig-999", "Gig-999_121.wav" },
        { "Gig", 1000, 0, "Gig-1000", "Gig-1000_01.wav" },
        { "Gig1", 1, 0, "Gig1-001", "Gig1-001_01.wav" },
        { "Gig-2", 3, 1, "Gig-2-003", "Gig-2-003_02.wav" },
        { "", 7, 0, "Track-007", "Track-007_01.wav" },
        { "Gig1", 0, 0, "Gig1", "Gig101.wav" },   // no number: the names files users have
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.prefix) + " " + juce::String (c.number));
        const auto folder = engine::takeFolderName (c.prefix, c.number);
        EXPECT_EQ (folder, c.folder);
        EXPECT_EQ (engine::takeFileName (c.prefix, c.number, c.channel), c.file);
        EXPECT_TRUE (engine::isTakeName (folder));
        EXPECT_TRUE (engine::isTakeFileName (folder, c.file));
        const auto parsed = engine::parseNumberedTakeName (folder);
        ASSERT_EQ (parsed.has_value(), c.number > 0);
        if (parsed)
        {
            EXPECT_EQ (parsed->prefix, engine::takePrefix (c.prefix));
            EXPECT_EQ (parsed->number, c.number);
        }
    }

    // The longest prefix with the highest number is still a take's name; nothing else past twenty
    // characters is, and no name with a path in it.
    const auto longest = juce::String::repeatedString ("a", engine::maxPrefixLength);
    EXPECT_TRUE (engine::isTakeName (engine::takeFolderName (longest, engine::maxTakeNumber)));
    EXPECT_FALSE (engine::isGivenPrefix (engine::takeFolderName (longest, 1)));   // a prefix has twenty at most
    EXPECT_TRUE (engine::isTakeFileName (longest + "-999999", longest + "-999999_2048.wav"));
    for (const auto& bad : juce::StringArray { longest + "a-001", "../x-001", "a/b-001", "Gig-001/..", "Gig-001\n", "Gig-1000000xxxxxxxxxx", "" })
        EXPECT_FALSE (engine::isTakeName (bad)) << bad;
    for (const auto& plain : juce::StringArray { "Gig-01", "Gig-0001", "Gig-000", "Gig-1234567", "-001", "Gig-" })
        EXPECT_FALSE (engine::parseNumberedTakeName (plain).has_value()) << plain;

    struct FileCase
    {
        const char* take;
        const char* file;
        bool isTakeFile;
    };
    const FileCase files[] = {
        { "Gig-001", "Gig-001_01.wav", true },
        { "Gig-001", "Gig-001_100.wav", true },
        { "Gig-001", "Gig-00101.wav", true },      // a take whose prefix was "Gig-001", not numbered
        { "Gig-001", "Gig-001_1.wav", false },
        { "Gig-001", "Gig-001_001.wav", false },
        { "Gig-001", "Gig-001__01.wav", false },
        { "Gig-001", "Gig-001_01_01.wav", false },
        { "Gig-001", "Gig-002_01.wav", false },
        { "Gig", "Gig_01.wav", false },             // the separator only after a take's number
        { "Gig-001", "Gig-001_/../01.wav", false },
        { "Gig-001", "Gig-001_01.wav/", false },
    };
    for (const auto& f : files)
        EXPECT_EQ (engine::isTakeFileName (f.take, f.file), f.isTakeFile) << f.take << " " << f.file;
}
