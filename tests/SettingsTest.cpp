/*
 * Follows the settings from the controls to the XML file and back into a new recorder. Saving is
 * driven by calling the button handler directly; loading happens while a fixture built with true
 * as its second argument is constructed, so the file must be in place before that. The file
 * outlives each fixture, which is how one start hands its values to the next and why tests that
 * plant odd files remove them at the end.
 */
#include <gtest/gtest.h>

#include "settings/SettingsValues.h"
#include "support/RecorderFixture.h"

namespace
{
    juce::String fileText()
    {
        return RecorderFixture::settingsFile().loadFileAsString();
    }
}

TEST (Settings, FoldersFollowTheUsersConfigAndDocuments)
{
    const SettingsStore store;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (store.settingsFile, home.getChildFile (".config/Halvane/Brivel Recorder/Settings.xml"));
    EXPECT_EQ (store.defaultRecordFolder, home.getChildFile ("Documents/Halvane/Brivel Recorder"));
    EXPECT_EQ (store.settingsFolder, store.appDataFolder);
}

TEST (Settings, ValuesBecomeComboIds)
{
    struct Case
    {
        const char* text;
        int comboId, rateId;
    };
    // The number at the start of the text counts, cut to a whole number: "24.9" gives 24 and "
    // -3x" gives -3. Values too large for an int stop at its limits. A rate that comes out as 0
    // becomes 44100. The two readers differ on "1e300": the combo id honours the exponent and hits
    // the limit, while the rate stops at the "e" and gives 1.
    const Case cases[] = {
        { "24", 24, 24 },
        { "24.9", 24, 24 },
        { "48000.7", 48000, 48000 },
        { "  -3x", -3, -3 },
        { "abc", 0, 44100 },
        { "", 0, 44100 },
        { "0", 0, 44100 },
        { "1e300", std::numeric_limits<int>::max(), 1 },
        { "99999999999999999999", std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        { "-99999999999999999999", std::numeric_limits<int>::min(), std::numeric_limits<int>::min() },
        { "nan", 0, 44100 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (comboIdFromSetting (c.text), c.comboId) << c.text;
        EXPECT_EQ (sampleRateIdFromSetting (c.text), c.rateId) << c.text;
    }
}

TEST (Settings, SaveWritesTheExactFormatAndTheSameBytesTwice)
{
    RecorderFixture f;
    auto& r = *f.ui;
    f.chooseDevice (2);
    r.bitsCombo.setSelectedId (24, juce::dontSendNotification);
    // The quotes, ampersand and angle brackets in the folder below must come out escaped in the
    // file, or it could not be parsed again.
    r.prefixTB.setText ("Take_1", true);
    r.folderTB.setText ("/data/rec \"A&B\" <x>", true);

    r.buttonClicked (&r.saveSettingsButton);
    ASSERT_EQ (f.log->count ("Settings saved."), 1);
    EXPECT_EQ (f.log->shown.back().kind, "info");

    // Compared byte for byte, so the order of the entries, the IDs, the indentation and the CRLF
    // line ends are all part of the format.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<brSettings>\r\n"
        "  <SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take_1\"/>\r\n"
        "  <SETTING ID=\"1\" Obj=\"folderTB\" Value=\"/data/rec &quot;A&amp;B&quot; &lt;x&gt;\"/>\r\n"
        "  <SETTING ID=\"2\" Obj=\"deviceAsioCombo\" Value=\"2\"/>\r\n"
        "  <SETTING ID=\"3\" Obj=\"SRcombo\" Value=\"48000\"/>\r\n"
        "  <SETTING ID=\"4\" Obj=\"bitsCombo\" Value=\"24\"/>\r\n"
        "</brSettings>\r\n";
    EXPECT_EQ (fileText(), expected);

    // A second save has to replace the file; appending or reordering would change the text.
    r.buttonClicked (&r.saveSettingsButton);
    EXPECT_EQ (fileText(), expected);
    EXPECT_EQ (f.log->count ("Settings saved."), 2);
}

TEST (Settings, AreRestoredByTheNextStartBeforeTheDeviceOpens)
{
    {
        // The inner scope destroys this recorder before the next one is built, so the values can
        // only travel through the file.
        RecorderFixture f;
        auto& r = *f.ui;
        f.chooseDevice (1);
        // Sent synchronously so that the listeners have handled the new rate before the save.
        r.SRcombo.setSelectedId (48000, juce::sendNotificationSync);
        r.bitsCombo.setSelectedId (24, juce::dontSendNotification);
        r.prefixTB.setText ("Session", true);
        r.folderTB.setText ("/srv/takes", true);
        r.buttonClicked (&r.saveSettingsButton);
    }

    RecorderFixture again (RecorderFixture::defaultDevices(), true);
    auto& r = *again.ui;
    EXPECT_EQ (r.prefixTB.getText(), "Session");
    EXPECT_EQ (r.folderTB.getText(), "/srv/takes");
    EXPECT_EQ (r.recordFolder(), juce::File ("/srv/takes"));   // what the disk panel measures
    EXPECT_EQ (r.deviceAsioCombo.getSelectedId(), 1);
    EXPECT_EQ (r.bitsCombo.getSelectedId(), 24);
    // Fatal on failure, because the next lines call through this pointer.
    ASSERT_NE (again.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (again.manager.getCurrentAudioDevice()->getName(), "Eight");
    EXPECT_EQ (again.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (r.SRcombo.getSelectedId(), 48000);
    EXPECT_EQ (r.channelToggles.size(), 8);
    EXPECT_EQ (r.selectedChannels().size(), 0);   // the ticks are not among the settings
}

TEST (Settings, LoadingAcceptsTagsInAnyCaseButOnlyExactKeys)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* prefix;
        int bitsId;
        int rateId;   // the raw id the refresh reads
    };
    // "Track", 16 and 0 are what remains when nothing is loaded. A wrong root tag, broken XML, a
    // processing instruction or invalid UTF-8 discards the whole file, even its readable entries.
    // A known key without a Value is still applied as empty text, giving bits 0 and rate 44100.
    // The prefix "../up" is loaded unchanged.
    const Case cases[] = {
        { "tags in any case", "<brsettings><setting Obj=\"prefixTB\" Value=\"Lower\"/><SETTING Obj=\"bitsCombo\" Value=\"24.9\"/></brsettings>", "Lower", 24, 0 },
        { "keys differing in case are ignored", "<brSettings><SETTING Obj=\"prefixtb\" Value=\"No\"/><SETTING Obj=\"SRCombo\" Value=\"96000\"/></brSettings>", "Track", 16, 0 },
        { "later pairs win", "<brSettings><SETTING Obj=\"prefixTB\" Value=\"One\"/><SETTING Obj=\"prefixTB\" Value=\"Two\"/></brSettings>", "Two", 16, 0 },
        { "missing attributes", "<brSettings><SETTING Value=\"x\"/><SETTING Obj=\"bitsCombo\"/><SETTING Obj=\"SRcombo\"/></brSettings>", "Track", 0, 44100 },
        { "rate with decimals", "<brSettings><SETTING Obj=\"SRcombo\" Value=\"48000.7\"/></brSettings>", "Track", 16, 48000 },
        { "rate that is not a number", "<brSettings><SETTING Obj=\"SRcombo\" Value=\"abc\"/></brSettings>", "Track", 16, 44100 },
        { "other root tag", "<settings><SETTING Obj=\"prefixTB\" Value=\"Nope\"/></settings>", "Track", 16, 0 },
        { "not XML", "this is { not xml", "Track", 16, 0 },
        { "an instruction inside the elements", "<brSettings><SETTING Obj=\"prefixTB\" Value=\"Pi\"/><?x y?>text</brSettings>", "Track", 16, 0 },
        { "not UTF-8", "<brSettings><SETTING Obj=\"prefixTB\" Value=\"Cut\xca\"/></brSettings>\xca\xca", "Track", 16, 0 },
        { "other elements skipped", "<brSettings><OTHER Obj=\"prefixTB\" Value=\"No\"/><SETTING Obj=\"prefixTB\" Value=\"../up\"/></brSettings>", "../up", 16, 0 },
    };

    for (const auto& c : cases)
    {
        const juce::String head ("<?xml version=\"1.0\"?>\n");
        const auto file = RecorderFixture::settingsFile();
        file.getParentDirectory().createDirectory();
        // Overwrites the file of the previous row, so the append below always follows a lone XML
        // declaration.
        file.replaceWithData (head.toRawUTF8(), head.getNumBytesAsUTF8());
        // Passing through a juce::String could alter the invalid bytes that the "not UTF-8" row
        // relies on.
        file.appendData (c.body, std::strlen (c.body));   // the bytes as they stand
        RecorderFixture f ({}, true);   // no devices: the refresh opens nothing
        auto& r = *f.ui;
        EXPECT_EQ (r.prefixTB.getText(), c.prefix) << c.name;
        EXPECT_EQ (r.bitsCombo.getSelectedId(), c.bitsId) << c.name;
        // getSelectedId gives 0 for an id that has no item in the list, so the stored value is
        // read directly.
        EXPECT_EQ ((int) r.SRcombo.getSelectedIdAsValue().getValue(), c.rateId) << c.name;
    }
    RecorderFixture::settingsFile().deleteFile();
}

TEST (Settings, AFailedSaveIsReportedAndNotConfirmed)
{
    const auto folder = RecorderFixture::settingsFile().getParentDirectory();
    folder.deleteRecursively();
    folder.getParentDirectory().createDirectory();
    // A plain file in the folder's place makes it impossible to create the folder, so the save
    // fails whatever the user's permissions.
    folder.replaceWithText ("a file where the settings folder should be");

    RecorderFixture f;
    auto& r = *f.ui;
    r.buttonClicked (&r.saveSettingsButton);
    EXPECT_EQ (f.log->count ("Settings saved."), 0);
    // Must hold before shown.back() is read, since that needs at least one entry.
    ASSERT_EQ (f.log->count ("Error"), 1);
    EXPECT_TRUE (f.log->shown.back().message.startsWith ("The settings could not be saved"));
    // The failed save must not have removed or overwritten what stood in its way.
    EXPECT_EQ (folder.loadFileAsString(), "a file where the settings folder should be");
    // Left behind, it would block the settings folder for any test that runs later.
    folder.deleteFile();
}
