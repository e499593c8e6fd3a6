#include <gtest/gtest.h>

#include "cli/ChannelList.h"

TEST (ChannelList, IsReadOrRefusedWithTheReason)
{
    struct Case
    {
        const char* text;
        int inputs;
        std::vector<int> channels;   // empty: refused
        const char* error;
    };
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
        const auto channels = cli::parseChannels (c.text, c.inputs, error);
        if (c.channels.empty())
        {
            EXPECT_FALSE (channels.has_value()) << c.text;
            EXPECT_EQ (error, c.error) << c.text;
        }
        else
        {
            ASSERT_TRUE (channels.has_value()) << c.text << ": " << error;
            EXPECT_EQ (*channels, c.channels) << c.text;
        }
    }
}
