// Writes the manual page at build time: brivel_manpage TEMPLATE OUTPUT [KEY=VALUE...]
#include <cstdio>

#include "cli/ManPage.h"

// Fills the template named first with the KEY=VALUE words from the third argument on and writes
// the page to the second; 0 means written, 1 not written, 2 too few arguments.
int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s TEMPLATE OUTPUT [KEY=VALUE...]\n", argv[0]);
        return 2;
    }

    juce::StringArray values;
    for (int i = 3; i < argc; ++i)
        values.add (juce::String::fromUTF8 (argv[i]));

    const auto page = cli::manualPage (juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsString(), values);
    return juce::File (juce::String::fromUTF8 (argv[2])).replaceWithText (page, false, false, "\n") ? 0 : 1;
}
