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
        const auto prefix = takePrefix (c.prefixText);
        EXPECT_EQ (prefix, c.folder);
        EXPECT_EQ (takeFileName (prefix, c.channel), c.file);
    }
}

TEST (TakeNaming, PrefixesThatWouldLeaveTheDestinationAreRefused)
{
    for (const char* bad : { "../evil", "..", ".", "a/b", "/abs", "x\\y", "tab\there", "bell\x07" })
        EXPECT_FALSE (isSafeTakePrefix (bad)) << bad;
    for (const char* fine : { "Track", "Take_1", "my take", "...x", "ünïcode", "a.b" })
        EXPECT_TRUE (isSafeTakePrefix (juce::CharPointer_UTF8 (fine))) << fine;
}
