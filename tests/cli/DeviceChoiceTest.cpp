#include <gtest/gtest.h>

#include "cli/DeviceChoice.h"

TEST (DeviceChoice, ADeviceIsFoundByItsNameOrAPartThatMatchesOnlyIt)
{
    const juce::StringArray devices { "ALSA - Built-in Audio", "JACK - tone", "JACK - tone2", "JACK - system" };

    struct Case
    {
        const char* query;
        int index;
        int candidates;
    };
    const Case cases[] = {
        { "JACK - tone", 1, 0 },        // the whole entry
        { "tone", 1, 0 },               // the name alone, though "tone2" contains it
        { "SYSTEM", 3, 1 },             // a part, any case, matching one
        { "built-in", 0, 1 },
        { "JACK", -1, 3 },              // several: the candidates are named
        { "nothing", -1, 0 },
        { "", -1, 0 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray candidates;
        EXPECT_EQ (cli::findDevice (devices, c.query, candidates), c.index) << c.query;
        EXPECT_EQ (candidates.size(), c.candidates) << c.query;
    }
}
