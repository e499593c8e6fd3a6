#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <juce_core/juce_core.h>

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object. A test
// program run again by itself for a death test (which aborts, never reaching the destructor) asks
// for its parent's folder, named in BRIVEL_TEST_HOME, rather than leaving one of its own behind.
class TempHome
{
public:
    explicit TempHome (bool parentsIfAny = false)
        : owned (! parentsIfAny || inherited() == juce::File()),
          folder (owned ? madeAfresh() : inherited())
    {
        if (owned)
            setenv ("BRIVEL_TEST_HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", folder.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DOCUMENTS_DIR", folder.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (owned)
            folder.deleteRecursively();
    }

private:
    // Made by mkdtemp, which picks the name and makes the folder in one step: test programs run
    // side by side (ctest -j, two checkouts) never share one, nor delete each other's.
    static juce::File madeAfresh()
    {
        auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brivel-test-home-XXXXXX")
                        .getFullPathName().toStdString();
        if (mkdtemp (path.data()) == nullptr)
        {
            std::fprintf (stderr, "no temporary home folder could be made: %s\n", std::strerror (errno));
            std::abort();
        }
        return juce::File (path);
    }

    static juce::File inherited()
    {
        const auto* named = std::getenv ("BRIVEL_TEST_HOME");
        return named != nullptr && juce::File::isAbsolutePath (named) && juce::File (named).isDirectory() ? juce::File (named) : juce::File();
    }

    const bool owned;

public:
    const juce::File folder;
};

// True in a test program that gtest has started again to run one death test.
inline bool runsOneDeathTest (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}
