#include <gtest/gtest.h>

#include "present/CounterText.h"

TEST (CounterText, TextFromTwoMillisecondReadings)
{
    struct Case
    {
        juce::uint32 start, now;
        const char* text;
    };
    const Case cases[] = {
        { 1000, 1000, "00:00:00.0" },
        { 0, 3599950, "00:59:59.9" },          // tenths are truncated, never rounded up
        { 0, 3600000, "01:00:00.0" },
        { 0, 65350, "00:01:05.3" },
        { 5, 360000005, "100:00:00.0" },       // the hour field grows past two digits
        { 0xffffff00u, 0xffffff00u + 65350u, "00:01:05.3" },   // the counter wrapped in between
        { 0xfffffc18u, 1000u, "00:00:02.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (counterText (c.start, c.now), juce::String (c.text)) << c.start << " -> " << c.now;
}
