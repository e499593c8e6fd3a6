// Writes the manual page at build time: brivel_manpage TEMPLATE OUTPUT [KEY=VALUE...]
#include <cstdio>
#include <cstdlib>

#include "cli/ManPage.h"

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s TEMPLATE OUTPUT [KEY=VALUE...]\n", argv[0]);
        return 2;
    }

    // The FILES section gives each file where it is by default: the builder's own folders (their
    // ~/.config/user-dirs.dirs) must not show in it, so the page is made for an empty home folder.
    char home[] = "/tmp/brivel-manpage-home-XXXXXX";
    if (mkdtemp (home) == nullptr || setenv ("HOME", home, 1) != 0)
    {
        std::perror ("a home folder for the manual page");
        return 1;
    }

    juce::StringArray values;
    for (int i = 3; i < argc; ++i)
        values.add (juce::String::fromUTF8 (argv[i]));

    const auto page = cli::manualPage (juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsString(), values);
    (void) juce::File (juce::String::fromUTF8 (home)).deleteRecursively();
    return juce::File (juce::String::fromUTF8 (argv[2])).replaceWithText (page, false, false, "\n") ? 0 : 1;
}
