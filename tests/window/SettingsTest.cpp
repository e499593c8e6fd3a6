/*
 * Follows the settings from the window's controls into the XML file and back into the controls at
 * the next start. Saving is checked byte for byte, and loading is checked by writing a file first
 * and then building a WindowFixture with true as its second argument, which takes up what is on
 * disk. The conversion of numbers and the choice of the saved device are also tested on their own,
 * without a window. The tests share one settings file on disk, so some of them delete it at the
 * end to keep it from later starts.
 */
#include <gtest/gtest.h>

#include "engine/DeviceList.h"
#include "window/DevicePicker.h"
#include "settings/SettingsValues.h"
#include "support/WindowFixture.h"

namespace
{
    // Line ends come back as they are in the file, which the exact comparison with "\r\n" in the
    // save test depends on.
    juce::String fileText()
    {
        return WindowFixture::settingsFile().loadFileAsString();
    }
}

TEST (Settings, FoldersFollowTheUsersConfigAndDocuments)
{
    const SettingsStore store;
    // Asked for at run time rather than written out, so the expectations hold for whichever home
    // folder the tests run under.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (store.settingsFile, home.getChildFile (".config/Halvane/Brivel Recorder/Settings.xml"));
    EXPECT_EQ (store.defaultRecordFolder, home.getChildFile ("Documents/Halvane/Brivel Recorder"));
}

TEST (Settings, ValuesBecomeComboIds)
{
    struct Case
    {
        const char* text;
        int comboId, rateId;
    };
    // Both conversions skip leading blanks, drop decimals and trailing text, and clamp to the
    // range of int. They differ in two ways. A rate of 0 or without a number becomes 44100, where
    // the combo id stays 0. The rate is also read digit by digit up to the first other character,
    // so "1e300" gives 1, while the combo id honours the exponent and clamps to the largest int.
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
    WindowFixture f;
    auto& r = *f.ui;
    // The second device is "Test - Mono". Its position and its name are both saved, as settings 2
    // and 5.
    f.chooseDevice (2);
    r.bitDepthList.setSelectedId (24, juce::dontSendNotification);
    r.prefixEditor.setText ("Take_1", true);
    // Holds the characters that XML has to escape inside an attribute: quotes, an ampersand and
    // angle brackets.
    r.folderEditor.setText ("/data/rec \"A&B\" <x>", true);

    r.buttonClicked (&r.saveSettingsButton);
    ASSERT_EQ (f.log->count ("Settings saved."), 1);
    EXPECT_EQ (f.log->shown.back().kind, "info");

    // The order of the settings, the IDs, the indentation and the "\r\n" line ends are all part of
    // the expected format. The device name comes last, after the five settings that older files
    // have.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<brSettings>\r\n"
        "  <SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take_1\"/>\r\n"
        "  <SETTING ID=\"1\" Obj=\"folderTB\" Value=\"/data/rec &quot;A&amp;B&quot; &lt;x&gt;\"/>\r\n"
        "  <SETTING ID=\"2\" Obj=\"deviceAsioCombo\" Value=\"2\"/>\r\n"
        "  <SETTING ID=\"3\" Obj=\"SRcombo\" Value=\"48000\"/>\r\n"
        "  <SETTING ID=\"4\" Obj=\"bitsCombo\" Value=\"24\"/>\r\n"
        "  <SETTING ID=\"5\" Obj=\"deviceName\" Value=\"Test - Mono\"/>\r\n"
        "</brSettings>\r\n";
    EXPECT_EQ (fileText(), expected);

    // A second save must replace the file, not add to it, and must write nothing that changes
    // between saves, such as a time.
    r.buttonClicked (&r.saveSettingsButton);
    EXPECT_EQ (fileText(), expected);
    EXPECT_EQ (f.log->count ("Settings saved."), 2);
}

TEST (Settings, AreRestoredByTheNextStartBeforeTheDeviceOpens)
{
    {
        // Lives in its own block, so this window is gone before the next one is built and the
        // values can only come back through the file.
        WindowFixture f;
        auto& r = *f.ui;
        f.chooseDevice (1);
        f.chooseRate (48000);
        r.bitDepthList.setSelectedId (24, juce::dontSendNotification);
        r.prefixEditor.setText ("Session", true);
        // The folder need not exist: the test never records and only compares the path.
        r.folderEditor.setText ("/srv/takes", true);
        r.buttonClicked (&r.saveSettingsButton);
    }

    WindowFixture again (WindowFixture::defaultDevices(), true);
    auto& r = *again.ui;
    EXPECT_EQ (r.prefixEditor.getText(), "Session");
    EXPECT_EQ (r.folderEditor.getText(), "/srv/takes");
    EXPECT_EQ (r.recordFolder(), juce::File ("/srv/takes"));   // what the disk panel measures
    EXPECT_EQ (r.deviceList.getSelectedId(), 1);
    EXPECT_EQ (r.bitDepthList.getSelectedId(), 24);
    // The checks that follow use the device pointer, so the test must end here if the saved device
    // was not opened.
    ASSERT_NE (again.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (again.manager.getCurrentAudioDevice()->getName(), "Eight");
    EXPECT_EQ (again.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (r.sampleRateList.getSelectedId(), 48000);
    // Eight toggles show that the device was really opened and its inputs listed, not just
    // selected by id.
    EXPECT_EQ (r.channelToggles().size(), 8);
    EXPECT_EQ (r.selectedChannels().size(), 0);   // the ticks are not among the settings
}

// Devices come and go: the saved name picks the device wherever it now stands in the list; a
// device that is gone selects nothing and the list says so; files with only the five settings
// still pick by position.
TEST (Settings, TheSavedDeviceIsFoundByName)
{
    {
        WindowFixture f;
        f.chooseDevice (2);   // "Test - Mono"
        f.ui->buttonClicked (&f.ui->saveSettingsButton);
    }
    // The file is saved once. The cases below start from this text and write their own variant, so
    // none depends on what the one before left behind.
    const auto saved = WindowFixture::settingsFile().loadFileAsString();

    struct Case
    {
        const char* name;
        std::vector<TestDeviceDescription> devices;
        bool withName;
        const char* selected;    // the device open afterwards, or nullptr for none
        const char* listText;
    };
    // "Mono" was saved at position 2 and now stands third, with "Eight" at position 2. The name
    // therefore leads to "Mono", and a file without it leads to "Eight", which tells the two ways
    // of choosing apart.
    const std::vector<TestDeviceDescription> shifted = { { "New", 2, { 48000.0 } }, { "Eight", 8, { 48000.0 } }, { "Mono", 1, { 48000.0 } } };
    // Position 2 is taken by "Other" here. It must not be opened in place of the missing "Mono".
    const std::vector<TestDeviceDescription> gone = { { "Eight", 8, { 48000.0 } }, { "Other", 4, { 48000.0 } } };
    const Case cases[] = {
        { "moved down the list", shifted, true, "Mono", "Test - Mono" },
        { "gone", gone, true, nullptr, "Saved device not found: Test - Mono" },
        { "an older file without the name", shifted, false, "Eight", "Test - Eight" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto text = saved;
        // The text removed must match the saved line exactly, line end included. If the format
        // changed, replace() would find nothing, the name would stay in the file and the case
        // would open "Mono" instead of "Eight".
        if (! c.withName)
            text = text.replace ("  <SETTING ID=\"5\" Obj=\"deviceName\" Value=\"Test - Mono\"/>\r\n", {});
        // Must be on disk before the fixture is built, because the saved device is looked up while
        // the window starts.
        WindowFixture::settingsFile().replaceWithText (text);

        WindowFixture f (c.devices, true);
        auto* device = f.manager.getCurrentAudioDevice();
        if (c.selected == nullptr)
        {
            EXPECT_EQ (device, nullptr);
            EXPECT_EQ (f.ui->deviceList.getSelectedId(), 0);
            EXPECT_EQ (f.ui->deviceList.getTextWhenNothingSelected(), c.listText);
            EXPECT_EQ (f.ui->channelToggles().size(), 0);
        }
        else
        {
            ASSERT_NE (device, nullptr);
            EXPECT_EQ (device->getName(), c.selected);
            // The list text carries the device type in front, as in "Test - Mono", while the
            // device's own name is just "Mono".
            EXPECT_EQ (f.ui->deviceList.getText(), c.listText);
        }
    }
    // Removes the last variant so that a later test that loads settings does not pick it up.
    WindowFixture::settingsFile().deleteFile();
}

// The start's choice, made off the message thread as soon as the list is in.
TEST (Settings, TheStartOpensTheSavedNameOrElseTheSavedPosition)
{
    const juce::StringArray devices { "ALSA - Desk", "JACK - tone", "JACK - system" };
    struct Case
    {
        const char* savedName;
        int savedPosition;
        int index;
    };
    // The saved position counts from 1 and the result from 0, so position 3 gives index 2. The
    // result -1 means that no device is to be opened.
    const Case cases[] = {
        { "JACK - tone", 3, 1 },     // the name wins over a position that moved
        { "JACK - gone", 2, -1 },    // gone: nothing, not what took its place
        { "", 3, 2 },                // a file without the name: the position (combo id)
        { "", 0, -1 },               // nothing saved
        { "", 4, -1 },               // past the end of the list
    };

    for (const auto& c : cases)
        EXPECT_EQ (savedDeviceIndex (devices, c.savedName, c.savedPosition), c.index) << c.savedName << " / " << c.savedPosition;
    // With an empty list neither the name nor position 1 can match, so the answer is again -1.
    EXPECT_EQ (savedDeviceIndex ({}, "JACK - tone", 1), -1);
}

TEST (Settings, LoadingAcceptsTagsInAnyCaseButOnlyExactKeys)
{
    struct Case
    {
        const char* name;
        juce::String body;
        const char* prefix;
        int bitsId;
        int rateId;   // the raw id the refresh reads
        juce::String folder = {};   // empty: the default folder
    };
    // The value goes in without escaping, so it must not contain quotes, ampersands or angle
    // brackets; cases that need broken markup write it out themselves.
    const auto setting = [] (const char* key, const juce::String& value)
    {
        return "<SETTING Obj=\"" + juce::String (key) + "\" Value=\"" + value + "\"/>";
    };
    // "Track", 16 and 0 are what the controls hold when nothing was loaded. A setting that is
    // absent leaves them alone, but one without a Value counts as empty text, which gives 0 for
    // the depth and 44100 for the rate. A file that is refused is refused whole: in the case with
    // an instruction the prefix "Pi" stands before it and is still not used.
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
        { "other elements skipped", "<brSettings><OTHER Obj=\"prefixTB\" Value=\"No\"/><SETTING Obj=\"prefixTB\" Value=\"Yes\"/></brSettings>", "Yes", 16, 0 },
        // A prefix the editor would refuse typed is ignored; so is a path longer than the system allows.
        { "prefix leaving the folder", "<brSettings>" + setting ("prefixTB", "../up") + "</brSettings>", "Track", 16, 0 },
        { "prefix with a blank", "<brSettings>" + setting ("prefixTB", "my take") + "</brSettings>", "Track", 16, 0 },
        { "prefix of 21 characters", "<brSettings>" + setting ("prefixTB", juce::String::repeatedString ("a", 21)) + "</brSettings>", "Track", 16, 0 },
        { "prefix of 20 characters", "<brSettings>" + setting ("prefixTB", juce::String::repeatedString ("a", 20)) + "</brSettings>",
          "aaaaaaaaaaaaaaaaaaaa", 16, 0 },
        { "empty prefix", "<brSettings>" + setting ("prefixTB", {}) + "</brSettings>", "", 16, 0 },
        { "prefix of millions of characters", "<brSettings>" + setting ("prefixTB", juce::String::repeatedString ("A", 3000000)) + "</brSettings>",
          "Track", 16, 0 },
        { "folder path past the system's limit", "<brSettings>" + setting ("folderTB", "/" + juce::String::repeatedString ("d", 5000)) + "</brSettings>",
          "Track", 16, 0 },
        { "folder path within it", "<brSettings>" + setting ("folderTB", "/srv/" + juce::String::repeatedString ("d", 200)) + "</brSettings>",
          "Track", 16, 0, "/srv/" + juce::String::repeatedString ("d", 200) },
        // Nesting hundreds of thousands deep would overflow the parser's stack: unreadable.
        { "very deep nesting", "<brSettings>" + setting ("prefixTB", "Deep") + juce::String::repeatedString ("<a>", 300000)
                                   + juce::String::repeatedString ("</a>", 300000) + "</brSettings>", "Track", 16, 0 },
        // Found by the fuzzer: a quote left open hides the nesting after it from a count that follows quotes.
        { "nesting behind an open quote", "<brSettings><SETTING Obj=\"prefixTa>" + juce::String::repeatedString ("<a>", 100000)
                                              + juce::String::repeatedString ("</a>", 100000) + "</brSettings>", "Track", 16, 0 },
        { "nesting within the bound is read", "<brSettings>" + juce::String::repeatedString ("<a>", 500) + juce::String::repeatedString ("</a>", 500)
                                                  + setting ("prefixTB", "Nested") + "</brSettings>", "Nested", 16, 0 },
        { "more elements than a settings file has", "<brSettings>" + juce::String::repeatedString (setting ("x", "y"), 2000)
                                                        + setting ("prefixTB", "Many") + "</brSettings>", "Track", 16, 0 },
    };

    for (const auto& c : cases)
    {
        const juce::String head ("<?xml version=\"1.0\"?>\n");
        const auto file = WindowFixture::settingsFile();
        // The folder may not exist yet if no test has saved settings before this one.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (head.toRawUTF8(), head.getNumBytesAsUTF8());
        file.appendData (c.body.toRawUTF8(), c.body.getNumBytesAsUTF8());   // the bytes as they stand
        // Built after the file is written, since the settings are read while the fixture starts.
        WindowFixture f ({}, true);   // no devices: the refresh opens nothing
        auto& r = *f.ui;
        // The window needs a size first, as a snapshot of an empty area paints nothing. The values
        // are checked after this paint, so they must also survive it.
        f.window->setBounds (0, 0, 800, 550);
        (void) f.window->createComponentSnapshot (f.window->getLocalBounds());   // the first paint
        EXPECT_EQ (r.prefixEditor.getText(), c.prefix) << c.name;
        // An empty expectation stands for the default folder, which also covers the path of 5001
        // characters that has to be ignored.
        EXPECT_EQ (r.folderEditor.getText(), c.folder.isEmpty() ? WindowFixture::recordingsFolder().getFullPathName() : c.folder) << c.name;
        EXPECT_EQ (r.bitDepthList.getSelectedId(), c.bitsId) << c.name;
        // getSelectedId() answers 0 for an id that has no entry in the list, which can happen here
        // because no device fills it. The value behind the list still holds the number that was
        // loaded, such as 48000 for "48000.7".
        EXPECT_EQ ((int) r.sampleRateList.getSelectedIdAsValue().getValue(), c.rateId) << c.name;
    }
    WindowFixture::settingsFile().deleteFile();
}

TEST (Settings, AFailedSaveIsReportedAndNotConfirmed)
{
    const auto folder = WindowFixture::settingsFile().getParentDirectory();
    folder.deleteRecursively();
    folder.getParentDirectory().createDirectory();
    // A plain file in place of the settings folder makes the save fail whatever rights the tests
    // run with, which changed permissions would not do for an administrator.
    folder.replaceWithText ("a file where the settings folder should be");

    WindowFixture f;
    auto& r = *f.ui;
    r.buttonClicked (&r.saveSettingsButton);
    EXPECT_EQ (f.log->count ("Settings saved."), 0);
    // Exactly one error box, and the check ends the test before back() could be called on an empty
    // list.
    ASSERT_EQ (f.log->count ("Error"), 1);
    EXPECT_TRUE (f.log->shown.back().message.startsWith ("The settings could not be saved"));
    // The save must not clear the file out of its way to make room for the folder.
    EXPECT_EQ (folder.loadFileAsString(), "a file where the settings folder should be");
    // Frees the name again, so that later tests can create the settings folder there.
    folder.deleteFile();
}
