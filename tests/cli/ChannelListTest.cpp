/*
 * Runs tables of cases through the two steps that turn command-line text into channels and their
 * names. The first step reads a list counted from 1 into 0-based channel numbers, the second
 * spreads names over channels chosen that way. Both return an optional and fill in an error text,
 * and the tests compare that text word for word when a case is refused.
 */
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
    // Accepted lists come back ascending and without repeats: " 2 - 3 , 2 " gives 1 and 2, and
    // "1-8,12" ends in 11.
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
        // Fresh for each case, so a message from an earlier refusal cannot satisfy a later one.
        juce::String error;
        const auto channels = cli::parseChannels (c.text, c.inputs, error);
        if (c.channels.empty())
        {
            EXPECT_FALSE (channels.has_value()) << c.text;
            EXPECT_EQ (error, c.error) << c.text;
        }
        else
        {
            // Must stop the test on failure, since the next check dereferences the optional.
            ASSERT_TRUE (channels.has_value()) << c.text << ": " << error;
            EXPECT_EQ (*channels, c.channels) << c.text;
        }
    }
}

// The names go to the chosen channels in their order (the first name to the first channel
// chosen, whatever its number), fewer names leave the last channels unnamed, and more names than
// channels are refused, saying so.
TEST (ChannelList, NamesGoToTheChosenChannelsInTheirOrder)
{
    struct Case
    {
        std::vector<juce::String> names;
        std::vector<int> channels;          // 0-based, as chosen
        // Ends at the last named channel: "Kick" for channels 4 and 6 gives five entries, with
        // nothing for 6.
        std::vector<juce::String> byInput;  // 0-based
        const char* error;                  // nullptr: taken
    };
    const Case cases[] = {
        { { "Kick", "", "Vox 1" }, { 0, 2, 3 }, { "Kick", "", "", "Vox 1" }, nullptr },
        { { "Kick" }, { 4, 6 }, { "", "", "", "", "Kick" }, nullptr },
        { { "", "Snare" }, { 1, 7 }, { "", "", "", "", "", "", "", "Snare" }, nullptr },
        { {}, { 0, 1 }, {}, nullptr },
        { { "Kick", "Snare", "Vox" }, { 0, 1 }, {}, "--names gives 3 names for 2 channels" },
        { { "Kick", "Snare" }, { 5 }, {}, "--names gives 2 names for 1 channel" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::StringArray (c.names.data(), (int) c.names.size()).joinIntoString (","));
        juce::String error;
        const auto byInput = cli::trackNamesForChannels (c.names, c.channels, error);
        // A null error marks acceptance here, because an empty byInput is also a valid result: no
        // names for two channels gives an empty list.
        if (c.error == nullptr)
        {
            ASSERT_TRUE (byInput.has_value()) << error;
            EXPECT_EQ (*byInput, c.byInput);
        }
        else
        {
            // Surplus names refuse the whole list; no partial assignment is returned.
            EXPECT_FALSE (byInput.has_value());
            EXPECT_EQ (error, c.error);
        }
    }
}
