/*
 * Redirects the home and XDG folders through process-wide environment variables, so an object must
 * be made before the code under test looks those folders up.
 */
#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object.
class TempHome
{
public:
    TempHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("brivel-test-home", "", false))
    {
        // The name was only chosen to be unused; nothing exists on disk until this call.
        folder.createDirectory();
        // The final 1 replaces a value that is already set.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", folder.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DOCUMENTS_DIR", folder.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        folder.deleteRecursively();
    }

    juce::File folder;
};
