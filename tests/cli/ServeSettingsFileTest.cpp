#include <gtest/gtest.h>

#include "settings/ServeSettingsFile.h"
#include "support/TempHome.h"

// serve keeps its names in a file beside the access token, in the user's own settings folder.
TEST (ServeSettingsFile, LivesBesideTheWindowsSettings)
{
    const TempHome home;
    const auto file = ServeSettingsFile::defaultFile();
    EXPECT_EQ (file.getFileName(), "serve-settings.xml");
    EXPECT_TRUE (file.isAChildOf (home.folder));

    // Kept across runs: the folder is made when missing.
    EXPECT_TRUE (ServeSettingsFile (file).saveTrackNames ({ { 2, "Snare" } }));
    EXPECT_EQ (ServeSettingsFile (file).loadTrackNames(), (ServeSettingsFile::TrackNames { { 2, "Snare" } }));
}

// The names come back as saved, by channel number, escaped as XML needs; the file is replaced
// whole, never appended to.
TEST (ServeSettingsFile, NamesComeBackBytheirChannelNumber)
{
    const auto folder = juce::File::createTempFile ("serve-settings");
    ASSERT_TRUE (folder.createDirectory());
    const ServeSettingsFile store (folder.getChildFile ("serve-settings.xml"));

    EXPECT_TRUE (store.loadTrackNames().empty());   // none saved yet

    const ServeSettingsFile::TrackNames names { { 1, "Kick" }, { 4, "Vox & <1> \"lead\"" }, { 64, juce::CharPointer_UTF8 ("Gitarre \xc3\xbc") } };
    ASSERT_TRUE (store.saveTrackNames (names));
    EXPECT_EQ (store.loadTrackNames(), names);

    ASSERT_TRUE (store.saveTrackNames ({ { 3, "Snare" } }));
    EXPECT_EQ (store.loadTrackNames(), (ServeSettingsFile::TrackNames { { 3, "Snare" } }));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);   // no temporary file left

    folder.deleteRecursively();
}

// A damaged file gives no names (and serve then starts without them), and entries that would
// not be taken when given are passed over one by one.
TEST (ServeSettingsFile, ADamagedFileOrEntryIsPassedOver)
{
    const auto folder = juce::File::createTempFile ("serve-settings-damaged");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("serve-settings.xml");
    const ServeSettingsFile store (file);

    const juce::String deep = juce::String::repeatedString ("<a>", 5000);
    struct Case
    {
        const char* name;
        juce::String text;
        ServeSettingsFile::TrackNames expected;
    };
    const Case cases[] = {
        { "cut off", "<serveSettings><TRACK channel=\"1\" name=\"Kick\"/><TRACK chan", {} },
        { "another root", "<brSettings><TRACK channel=\"1\" name=\"Kick\"/></brSettings>", {} },
        { "nesting deeper than any", "<serveSettings>" + deep, {} },
        { "a processing instruction", "<?xml version=\"1.0\"?><serveSettings><?x?><TRACK channel=\"1\" name=\"Kick\"/></serveSettings>", {} },
        { "empty", "", {} },
        { "entries each checked",
          "<serveSettings><TRACK channel=\"1\" name=\"Kick\"/><TRACK channel=\"0\" name=\"Zero\"/><TRACK channel=\"-2\" name=\"Minus\"/>"
          "<TRACK channel=\"x\" name=\"NaN\"/><TRACK channel=\"3\" name=\"Bell&#7;\"/><TRACK channel=\"5\" name=\"\"/>"
          "<TRACK channel=\"6\" name=\"" + juce::String::repeatedString ("n", 65) + "\"/><TRACK channel=\"99999\" name=\"Far\"/>"
          "<TRACK channel=\"7\" name=\" Vox 1 \"/><OTHER channel=\"8\" name=\"Other\"/></serveSettings>",
          { { 1, "Kick" }, { 7, "Vox 1" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (store.loadTrackNames(), c.expected);
    }

    // Bytes that are not UTF-8.
    const unsigned char bytes[] = { '<', 's', 'e', 'r', 'v', 'e', 0xc3 };
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes)));
    EXPECT_TRUE (store.loadTrackNames().empty());

    folder.deleteRecursively();
}

// Names given replace those of the channels they name (an empty one removes it); the others stay.
// By input, a take gets them up to the highest channel named.
TEST (ServeSettingsFile, GivenNamesReplaceThoseOfTheirChannelsOnly)
{
    const ServeSettingsFile::TrackNames saved { { 1, "Kick" }, { 2, "Snare" }, { 8, "Room" } };
    EXPECT_EQ (withTrackNames (saved, { { 2, "Vox 1" }, { 3, "Bass" } }),
               (ServeSettingsFile::TrackNames { { 1, "Kick" }, { 2, "Vox 1" }, { 3, "Bass" }, { 8, "Room" } }));
    EXPECT_EQ (withTrackNames (saved, { { 1, "" }, { 5, "" } }), (ServeSettingsFile::TrackNames { { 2, "Snare" }, { 8, "Room" } }));
    EXPECT_EQ (withTrackNames (saved, {}), saved);

    EXPECT_EQ (trackNamesByInput ({ { 1, "Kick" }, { 4, "Vox 1" } }), (std::vector<juce::String> { "Kick", "", "", "Vox 1" }));
    EXPECT_TRUE (trackNamesByInput ({}).empty());
}

// The pre-roll is kept beside the names: saving either keeps the other. One that is no number of
// seconds from 0 to 30 (a damaged or hand-edited file) reads as none.
TEST (ServeSettingsFile, ThePreRollIsKeptBesideTheNames)
{
    const auto folder = juce::File::createTempFile ("serve-settings-preroll");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("serve-settings.xml");
    const ServeSettingsFile store (file);

    EXPECT_EQ (store.loadPreRoll(), 0.0);   // none saved yet
    ASSERT_TRUE (store.saveTrackNames ({ { 2, "Snare" } }));
    ASSERT_TRUE (store.savePreRoll (2.5));
    EXPECT_EQ (store.loadPreRoll(), 2.5);
    EXPECT_EQ (store.loadTrackNames(), (ServeSettingsFile::TrackNames { { 2, "Snare" } }));
    ASSERT_TRUE (store.saveTrackNames ({ { 1, "Kick" } }));
    EXPECT_EQ (store.loadPreRoll(), 2.5);
    ASSERT_TRUE (store.savePreRoll (0.0));
    EXPECT_EQ (store.loadPreRoll(), 0.0);
    EXPECT_EQ (store.loadTrackNames(), (ServeSettingsFile::TrackNames { { 1, "Kick" } }));

    for (const char* value : { "31", "-1", "1e3", "two", "", "0x10", "1.2.3", "1..5", "." })
    {
        ASSERT_TRUE (file.replaceWithText ("<serveSettings preRoll=\"" + juce::String (value) + "\"/>"));
        EXPECT_EQ (store.loadPreRoll(), 0.0) << value;
    }
    ASSERT_TRUE (file.replaceWithText ("<serveSettings preRoll=\"30\"/>"));
    EXPECT_EQ (store.loadPreRoll(), 30.0);

    folder.deleteRecursively();
}
