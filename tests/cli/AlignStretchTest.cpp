/*
 * Runs cli::lineUp on tables of bare spans (start, length, rate), so the arithmetic is checked
 * without any audio files. The first table expects a result and compares its four parts; the
 * second expects no result and compares the exact error text. Each case gets its own error string,
 * so a message can't carry over from the case before.
 */
#include <gtest/gtest.h>

#include "cli/AlignStretch.h"

// Takes lined up from their starts and lengths: each one's offset from the earliest start, and
// the stretch they all share (from the latest start to the earliest end, which is not in it).
TEST (AlignStretch, TakesLineUpFromTheEarliestStartAndShareFromTheLatestStartToTheEarliestEnd)
{
    struct Case
    {
        const char* what;
        std::vector<cli::TakeSpan> takes;   // all at 48 kHz
        // In the order the takes were given, not by start: starts 5000 and 4000 give 1000 and 0.
        std::vector<juce::int64> offsets;
        juce::int64 sharedStart;
        // 0 when nothing is shared, never negative: for "apart" the earliest end, 4800, less the
        // latest start, 48000, would be -43200. sharedStart is still the latest start then.
        juce::int64 sharedLength;
        // How far into each take the shared stretch begins, sharedStart less the take's own start:
        // 67400 - 1000 = 66400 for the first case's first take.
        std::vector<juce::int64> into;
    };

    // The cast keeps the product in 64 bits: 86400 * 48000 is 4147200000, more than a 32-bit int
    // holds.
    constexpr juce::int64 day = 86400 * (juce::int64) 48000;
    constexpr juce::int64 december16th2026 = 20803 * day;   // 2026-12-16 00:00, in samples since 1970
    const Case cases[] = {
        { "overlapping", { { 1000, 96000 }, { 67400, 48000 } }, { 0, 66400 }, 67400, 97000 - 67400, { 66400, 0 } },
        { "the later one first", { { 5000, 1000 }, { 4000, 3000 } }, { 1000, 0 }, 5000, 1000, { 0, 1000 } },
        { "one inside the other", { { 0, 10000 }, { 2000, 1000 } }, { 0, 2000 }, 2000, 1000, { 2000, 0 } },
        { "sharing a start", { { 100, 500 }, { 100, 300 } }, { 0, 0 }, 100, 300, { 0, 0 } },
        { "sharing a start and an end", { { 100, 300 }, { 100, 300 } }, { 0, 0 }, 100, 300, { 0, 0 } },
        { "apart", { { 0, 4800 }, { 48000, 4800 } }, { 0, 48000 }, 48000, 0, { 48000, 0 } },
        { "one ending where the other starts", { { 0, 1000 }, { 1000, 500 } }, { 0, 1000 }, 1000, 0, { 1000, 0 } },
        { "one ending a sample after the other starts", { { 0, 1001 }, { 1000, 500 } }, { 0, 1000 }, 1000, 1, { 1000, 0 } },
        { "one starting at the other's last sample", { { 1000, 500 }, { 0, 1001 } }, { 1000, 0 }, 1000, 1, { 0, 1000 } },
        { "an empty one", { { 0, 0 }, { 0, 100 } }, { 0, 0 }, 0, 0, { 0, 0 } },
        { "three, the stretch set by the middle one's start and the last one's end",
          { { 0, 5000 }, { 3000, 5000 }, { 1000, 3500 } }, { 0, 3000, 1000 }, 3000, 1500, { 3000, 0, 2000 } },
        { "one alone", { { 777, 1234 } }, { 0 }, 777, 1234, { 0 } },
        { "either side of midnight, 56 years after 1970",
          { { december16th2026 - 48000, 96000 }, { december16th2026 + 24000, 48000 } },
          { 0, 72000 }, december16th2026 + 24000, 24000, { 72000, 0 } },
        { "none", {}, {}, 0, 0, {} },
    };

    // By value, as the loop below writes the rate into the case's takes and the table is const.
    for (auto c : cases)
    {
        for (auto& take : c.takes)
            take.sampleRate = 48000.0;
        juce::String error;
        const auto lined = cli::lineUp (c.takes, error);
        // Stops the test here on a refusal, since the lines below dereference the result.
        ASSERT_TRUE (lined.has_value()) << c.what << ": " << error;
        EXPECT_EQ (lined->offsets, c.offsets) << c.what;
        EXPECT_EQ (lined->sharedLength, c.sharedLength) << c.what;
        EXPECT_EQ (lined->into, c.into) << c.what;
        EXPECT_EQ (lined->sharedStart, c.sharedStart) << c.what;
    }
}

// Takes at different rates can't be lined up sample for sample: refused, naming the first take's
// rate and the first that differs from it, wherever it is.
TEST (AlignStretch, TakesAtDifferentRatesAreRefusedWithBothRates)
{
    struct Case
    {
        std::vector<double> rates;
        const char* error;
    };
    // The second row has the differing rate last, behind an equal one; the third has two that
    // differ, and 48000 is named because it comes before 96000.
    const Case cases[] = {
        { { 48000.0, 44100.0 }, "the takes are at different rates (48000 and 44100 Hz): they can't be lined up sample for sample" },
        { { 48000.0, 48000.0, 96000.0 }, "the takes are at different rates (48000 and 96000 Hz): they can't be lined up sample for sample" },
        { { 44100.0, 48000.0, 96000.0 }, "the takes are at different rates (44100 and 48000 Hz): they can't be lined up sample for sample" },
    };

    for (const auto& c : cases)
    {
        std::vector<cli::TakeSpan> takes;
        // Same start and length for every take, so only the rates can cause the refusal.
        for (const auto rate : c.rates)
            takes.push_back ({ 0, 1000, rate });
        juce::String error;
        EXPECT_FALSE (cli::lineUp (takes, error).has_value()) << c.error;
        EXPECT_EQ (error, c.error);
    }
}
