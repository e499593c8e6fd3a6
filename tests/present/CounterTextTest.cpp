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

TEST (CounterText, TextOfASampleAtItsRate)
{
    struct Case
    {
        juce::int64 samples;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        { 0, 48000.0, "00:00:00.0" },
        { 4799, 48000.0, "00:00:00.0" },                    // a frame before the tenth's edge
        { 4800, 48000.0, "00:00:00.1" },                    // on the edge: in that tenth
        { 4409, 44100.0, "00:00:00.0" },
        { 4410, 44100.0, "00:00:00.1" },
        { 3 * 4410 - 1, 44100.0, "00:00:00.2" },
        { 3 * 4410, 44100.0, "00:00:00.3" },
        { 7 * 19200, 192000.0, "00:00:00.7" },
        { 172799999, 48000.0, "00:59:59.9" },               // the last frame of the first hour
        { 172800000, 48000.0, "01:00:00.0" },
        { 3600LL * 96000 * 2 - 1, 96000.0, "01:59:59.9" },
        { 3600LL * 22050 * 10 + 2205 * 3, 22050.0, "10:00:00.3" },
        { 3600LL * 192000 * 1200, 192000.0, "1200:00:00.0" },   // 50 days: past a 32-bit millisecond count
        { 123456, 0.0, "00:00:00.0" },                      // no rate: no time
        { -5, 48000.0, "00:00:00.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (counterTextForSamples (c.samples, c.rate), juce::String (c.text)) << c.samples << " at " << c.rate;
}
