#include <gtest/gtest.h>

#include "engine/BroadcastTime.h"

// Dates to days since 1970 and back, across the ends of months and years and the leap days of the
// Gregorian calendar (every fourth year, but not a century unless it divides by 400).
TEST (BroadcastTime, DatesCountTheirDaysFrom1970ThroughLeapYears)
{
    struct Case
    {
        const char* date;
        juce::int64 days;
    };
    const Case cases[] = {
        { "1970-01-01", 0 },
        { "1969-12-31", -1 },
        { "1900-03-01", -25508 },   // 1900 had no 29 February
        { "2000-02-29", 11016 },    // 2000 had one
        { "2000-03-01", 11017 },
        { "2024-02-29", 19782 },
        { "2024-03-01", 19783 },
        { "2026-12-31", 20818 },
        { "2027-01-01", 20819 },
        { "2100-03-01", 47541 },    // 2100 has none: the day after 28 February
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (engine::daysSinceEpoch (c.date), c.days) << c.date;
        EXPECT_EQ (engine::dateText (c.days), c.date) << c.days;
    }

    EXPECT_EQ (engine::dateText (47540), "2100-02-28");
    for (const char* none : { "1900-02-29", "2100-02-29", "2023-02-29", "2026-04-31", "2026-00-10", "2026-12-32" })
        EXPECT_FALSE (engine::daysSinceEpoch (none).has_value()) << none;
}

// A count of samples split into days and the samples since the last midnight, at the common
// rates: either side of a midnight, also before the one counted from.
TEST (BroadcastTime, ACountOfSamplesSplitsAtEachMidnight)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto perDay = engine::samplesPerDay (rate);
        EXPECT_EQ (perDay, 86400 * (juce::int64) rate);

        struct Case
        {
            juce::int64 samples;
            juce::int64 days;
            juce::int64 sinceMidnight;
        };
        const Case cases[] = {
            { 0, 0, 0 },
            { perDay - 1, 0, perDay - 1 },   // the last sample before midnight
            { perDay, 1, 0 },
            { 3 * perDay + 5, 3, 5 },
            { -1, -1, perDay - 1 },          // the day before
            { -perDay, -1, 0 },
            { -perDay - 1, -2, perDay - 1 },
        };
        for (const auto& c : cases)
        {
            const auto split = engine::splitIntoDays (c.samples, rate);
            EXPECT_EQ (split.days, c.days) << c.samples;
            EXPECT_EQ (split.sinceMidnight, c.sinceMidnight) << c.samples;
        }
    }
}

// Samples as a time of day, near midnight and at it, in whole seconds (rounded down) or to the
// microsecond; a span of more than a day counts its hours on.
TEST (BroadcastTime, SamplesReadAsATimeOfDay)
{
    struct Case
    {
        double rate;
        juce::int64 samples;
        const char* seconds;
        const char* micros;
    };
    const Case cases[] = {
        { 48000.0, 0, "00:00:00", "00:00:00.000000" },
        { 48000.0, 86400 * (juce::int64) 48000 - 1, "23:59:59", "23:59:59.999979" },   // a sample before midnight
        { 44100.0, 86400 * (juce::int64) 44100 - 1, "23:59:59", "23:59:59.999977" },
        { 96000.0, 86400 * (juce::int64) 96000 - 1, "23:59:59", "23:59:59.999990" },
        { 44100.0, (10 * 3600 + 2 * 60 + 3) * 44100 + 22050, "10:02:03", "10:02:03.500000" },
        { 48000.0, 47999, "00:00:00", "00:00:00.999979" },
        { 48000.0, 48000, "00:00:01", "00:00:01.000000" },
        { 96000.0, 25 * 3600 * (juce::int64) 96000, "25:00:00", "25:00:00.000000" },   // a span past a day
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (engine::timeText (c.samples, c.rate), c.seconds) << c.rate << " " << c.samples;
        EXPECT_EQ (engine::timeText (c.samples, c.rate, true), c.micros) << c.rate << " " << c.samples;
    }
}

// A start near midnight, as its date and its count, compares with one just after it, and shows
// as the right day's time: across the end of a leap February and of a year.
TEST (BroadcastTime, StartsEitherSideOfMidnightKeepTheirOrderAndDay)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto perDay = engine::samplesPerDay (rate);
        const auto oneSecond = (juce::int64) rate;
        EXPECT_EQ (engine::samplesSinceEpoch ("2024-03-01", 0, rate) - engine::samplesSinceEpoch ("2024-02-29", perDay - 1, rate), 1);
        EXPECT_EQ (engine::samplesSinceEpoch ("2027-01-01", oneSecond, rate) - engine::samplesSinceEpoch ("2026-12-31", perDay - oneSecond, rate),
                   2 * oneSecond);

        EXPECT_EQ (engine::startText ("2024-02-29", perDay - 1, rate), "2024-02-29 23:59:59");
        EXPECT_EQ (engine::startText ("2024-02-29", perDay, rate), "2024-03-01 00:00:00");
        EXPECT_EQ (engine::startText ("2026-12-31", perDay + oneSecond, rate), "2027-01-01 00:00:01");

        // A start moved back across midnight lands on the day before, a second before it.
        const auto back = engine::splitIntoDays (engine::samplesSinceEpoch ("2024-03-01", 0, rate) - oneSecond, rate);
        EXPECT_EQ (engine::dateText (back.days), "2024-02-29");
        EXPECT_EQ (engine::timeText (back.sinceMidnight, rate), "23:59:59");
    }
}
