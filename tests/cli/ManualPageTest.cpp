#include <gtest/gtest.h>

#include <BuildSettings.h>
#include <algorithm>
#include <cstdlib>

#include "cli/ManPage.h"
#include "cli/ManualTables.h"
#include "cli/Options.h"
#include "remote/AccessToken.h"
#include "settings/ServeSettingsFile.h"
#include "settings/SettingsStore.h"
#include "support/TempHome.h"

namespace
{
    // The paths a FILES list names (".I" lines), its ~ read as the home folder and its minus
    // signs as hyphens.
    std::vector<juce::File> filesNamed (const juce::String& roff)
    {
        std::vector<juce::File> files;
        for (const auto& line : juce::StringArray::fromLines (roff))
            if (line.startsWith (".I \"") && line.endsWith ("\""))
                files.emplace_back (line.substring (4, line.length() - 1).replace ("\\-", "-"));
        return files;
    }

    bool names (const std::vector<juce::File>& files, const juce::File& file)
    {
        return std::find (files.begin(), files.end(), file) != files.end();
    }

    // One section of a manual page: from its .SH line to the next.
    juce::String section (const juce::String& page, const juce::String& title)
    {
        return page.fromFirstOccurrenceOf (".SH " + title + "\n", false, false).upToFirstOccurrenceOf ("\n.SH ", false, false);
    }
}

// The FILES section names every file the program writes for its user, where it writes them:
// the window's settings, serve's settings and its access token, and the default folder of takes.
TEST (ManualPage, NamesEachFileWhereTheProgramKeepsIt)
{
    const TempHome home;
    const auto roff = cli::manualFiles();
    const auto named = filesNamed (roff);
    EXPECT_EQ (named.size(), cli::userFiles().size()) << roff;
    EXPECT_FALSE (roff.contains (home.folder.getFullPathName())) << roff;   // the home folder is written ~

    SettingsStore store;
    store.entries.push_back ({ "prefix", "Gig" });
    ASSERT_TRUE (store.saveSettings());
    ASSERT_TRUE (ServeSettingsFile (ServeSettingsFile::defaultFile()).savePreRoll (1.5));
    juce::String failure;
    ASSERT_TRUE (remote::makeNewAccessToken (SettingsStore().accessTokenFile, failure).isNotEmpty()) << failure;

    const auto written = home.folder.findChildFiles (juce::File::findFiles, true);
    EXPECT_EQ (written.size(), 3);
    for (const auto& file : written)
        EXPECT_TRUE (names (named, file)) << file.getFullPathName() << " is not in\n" << roff;

    const auto takes = home.folder.getChildFile ("Documents").getChildFile (BuildSettings::companyName).getChildFile (BuildSettings::productName);
    EXPECT_TRUE (names (named, takes)) << roff;
}

// As ENVIRONMENT says: the settings folder and the documents folder move where
// ~/.config/user-dirs.dirs puts them (folders that exist), and not with the variables of the
// environment; FILES then names them there.
TEST (ManualPage, TheFoldersFollowUserDirsNotTheEnvironment)
{
    const TempHome home;
    const auto elsewhere = home.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    setenv ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DOCUMENTS_DIR", elsewhere.getFullPathName().toRawUTF8(), 1);
    EXPECT_TRUE (SettingsStore().settingsFile.isAChildOf (home.folder.getChildFile (".config")));
    EXPECT_TRUE (SettingsStore().defaultRecordFolder.isAChildOf (home.folder.getChildFile ("Documents")));

    ASSERT_TRUE (home.folder.getChildFile ("conf").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile ("My Documents").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("# as xdg-user-dirs-update writes it\nXDG_CONFIG_HOME=\"$HOME/conf\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n"));

    const SettingsStore store;
    EXPECT_TRUE (store.settingsFile.isAChildOf (home.folder.getChildFile ("conf"))) << store.settingsFile.getFullPathName();
    EXPECT_TRUE (store.accessTokenFile.isAChildOf (home.folder.getChildFile ("conf"))) << store.accessTokenFile.getFullPathName();
    EXPECT_TRUE (store.defaultRecordFolder.isAChildOf (home.folder.getChildFile ("My Documents"))) << store.defaultRecordFolder.getFullPathName();

    const auto named = filesNamed (cli::manualFiles());
    EXPECT_TRUE (names (named, store.settingsFile)) << cli::manualFiles();
    EXPECT_TRUE (names (named, store.defaultRecordFolder)) << cli::manualFiles();
    EXPECT_TRUE (cli::manualFiles().contains (".I \"~/conf/")) << cli::manualFiles();

    setenv ("XDG_CONFIG_HOME", home.folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DOCUMENTS_DIR", home.folder.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);
}

// The page made from the shipped template has every part filled in, its sections in the usual
// order, each variable under ENVIRONMENT, each file under FILES and each request serve answers
// under HTTP API.
TEST (ManualPage, TheTemplateGetsEveryTable)
{
    const TempHome home;
    const auto pageTemplate = juce::File (MANUAL_TEMPLATE).loadFileAsString();
    ASSERT_TRUE (pageTemplate.startsWith (".TH ")) << MANUAL_TEMPLATE;
    const auto page = cli::manualPage (pageTemplate, { "BRIVEL_PRODUCT_NAME=Brivel Recorder", "BRIVEL_COMPANY_NAME=Halvane",
                                                       "BRIVEL_PROGRAM_NAME=brivel-recorder", "PROJECT_VERSION=1.0" });
    EXPECT_FALSE (page.containsChar ('@')) << page.substring (page.indexOfChar ('@') - 40, page.indexOfChar ('@') + 40);

    const juce::StringArray order { "NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "HTTP API", "EXIT STATUS", "SIGNALS",
                                    "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO" };
    juce::StringArray titles;
    for (const auto& line : juce::StringArray::fromLines (page))
        if (line.startsWith (".SH "))
            titles.add (line.substring (4).unquoted());
    EXPECT_EQ (titles, order) << titles.joinIntoString (", ");

    EXPECT_TRUE (section (page, "FILES").contains (cli::manualFiles().trimEnd())) << section (page, "FILES");
    for (const auto& variable : cli::environmentVariables())
        EXPECT_TRUE (section (page, "ENVIRONMENT").contains (".B " + juce::String (variable.name) + "\n")) << variable.name;
    for (const auto& request : cli::serveRequests())
        EXPECT_TRUE (section (page, "HTTP API").contains (".B \"" + juce::String (request.method) + " " + request.path)) << request.path;

    // The examples start serve both ways and call the API.
    EXPECT_TRUE (section (page, "EXAMPLES").contains ("brivel-recorder serve \\-\\-device"));
    EXPECT_TRUE (section (page, "EXAMPLES").contains ("/api/status"));
}
