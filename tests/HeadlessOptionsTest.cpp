/*
 * Checks the text side of a run without a window: what the user types for channels and device is
 * turned into indices, and the progress figures are turned into one line. The first two tests walk
 * tables of cases, one call per row, with the failing text printed. The third fills one Progress
 * and alters it step by step, so its later checks depend on the values set earlier.
 */
#include <gtest/gtest.h>

#include "app/HeadlessOptions.h"

TEST (HeadlessOptions, ChannelListsAreReadOrRefusedWithTheReason)
{
    struct Case
    {
        const char* text;
        int inputs;
        std::vector<int> channels;   // empty: refused
        const char* error;
    };
    // Channels are typed from 1 and returned from 0, sorted and without repeats: "1-8,12" gives 0
    // to 7 and 11, and " 2 - 3 , 2 " gives 1 and 2. A number too large for an int is refused as
    // malformed text, not wrapped into a valid channel.
    const Case cases[] = {
        { "all", 4, { 0, 1, 2, 3 }, "" },
        { "ALL", 2, { 0, 1 }, "" },
        { "1-8,12", 16, { 0, 1, 2, 3, 4, 5, 6, 7, 11 }, "" },
        { "3,1,2", 8, { 0, 1, 2 }, "" },
        { " 2 - 3 , 2 ", 8, { 1, 2 }, "" },
        { "5", 5, { 4 }, "" },
        { "6", 5, {}, "channel 6 is past the device's 5 inputs" },
        { "1-9", 8, {}, "channel 9 is past the device's 8 inputs" },
        { "0", 8, {}, "\"0\" is not a range of channels (they count from 1)" },
        { "4-2", 8, {}, "\"4-2\" is not a range of channels (they count from 1)" },
        { "a", 8, {}, "\"a\" is not a channel list (for example 1-8,12 or all)" },
        { "1,,2", 8, {}, "\"1,,2\" is not a channel list (for example 1-8,12 or all)" },
        { "", 8, {}, "\"\" is not a channel list (for example 1-8,12 or all)" },
        { "-3", 8, {}, "\"-3\" is not a channel list (for example 1-8,12 or all)" },
        { "99999999999", 8, {}, "\"99999999999\" is not a channel list (for example 1-8,12 or all)" },
        { "all", 0, {}, "the device has no inputs" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto channels = headless::parseChannels (c.text, c.inputs, error);
        if (c.channels.empty())
        {
            EXPECT_FALSE (channels.has_value()) << c.text;
            EXPECT_EQ (error, c.error) << c.text;
        }
        else
        {
            // Stops the test before an empty optional is dereferenced below.
            ASSERT_TRUE (channels.has_value()) << c.text << ": " << error;
            EXPECT_EQ (*channels, c.channels) << c.text;
        }
    }
}

TEST (HeadlessOptions, ADeviceIsFoundByItsNameOrAPartThatMatchesOnlyIt)
{
    const juce::StringArray devices { "ALSA - Built-in Audio", "JACK - tone", "JACK - tone2", "JACK - system" };

    struct Case
    {
        const char* query;
        int index;
        int candidates;
    };
    // An exact match wins at once and leaves the candidates empty. Otherwise each entry containing
    // the text is a candidate, and only a single one gives an index; empty text matches nothing.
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
        // Fresh for each row, so names found for one query cannot add to the count of the next.
        juce::StringArray candidates;
        EXPECT_EQ (headless::findDevice (devices, c.query, candidates), c.index) << c.query;
        EXPECT_EQ (candidates.size(), c.candidates) << c.query;
    }
}

TEST (HeadlessOptions, TheStatusLineSaysTimeDataSpaceOverflowsAndPeak)
{
    headless::Progress p;
    // 65 seconds plus half a second at 48000 Hz, shown as 00:01:05.5.
    p.samples = 48000 * 65 + 24000;
    p.sampleRate = 48000.0;
    p.bytesWritten = 10 * 1048576;
    // An hour's worth at 96000 bytes per second: 345600000 bytes, which is 329.6 when divided by
    // 1048576.
    p.freeBytes = 3600LL * 96000;
    p.bytesPerSecond = 96000;
    p.overflows = 0;
    p.peak = 0.5f;
    p.clips = 3;
    EXPECT_EQ (headless::progressLine (p),
               "00:01:05.5  written 10.0 MB  free 329.6 MB (01:00:00 left)  overflows 0  peak -6.0 dBFS  clips 3");

    // Just under full scale is about -0.00009 dB, which plain rounding would print as "-0.0".
    p.peak = 0.99999f;
    EXPECT_TRUE (headless::progressLine (p).contains ("  peak 0.0 dBFS  ")) << headless::progressLine (p);

    // Silence has no finite level, and with a data rate of zero the time left cannot be worked
    // out, so that part is dropped from the line.
    p.peak = 0.0f;
    p.bytesPerSecond = 0;
    EXPECT_TRUE (headless::progressLine (p).endsWith ("free 329.6 MB  overflows 0  peak -inf dBFS  clips 3"));
}
