#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace engine
{
// The arithmetic of Broadcast Wave starts, which count samples since a local midnight beside that
// midnight's date: dates as days since 1970-01-01 (the proleptic Gregorian calendar of
// std::chrono, leap years included), counts of samples split into days, and times of day and
// spans as text. The day has no leap second and no change of summer time here: the bext chunk's
// count is of the local clock. Plain functions: any thread.

// The samples of one day at the rate.
juce::int64 samplesPerDay (double sampleRate);

// "yyyy-mm-dd" as days since 1970-01-01; nothing when it is not such a date.
std::optional<juce::int64> daysSinceEpoch (const juce::String& date);

// Days since 1970-01-01 (before it too) as "yyyy-mm-dd".
juce::String dateText (juce::int64 days);

// A count of samples from some midnight, split into whole days and the samples since the last
// midnight (0 to samplesPerDay - 1), for a count before that midnight (negative) too.
struct DaysAndSamples
{
    juce::int64 days = 0;
    juce::int64 sinceMidnight = 0;
};

DaysAndSamples splitIntoDays (juce::int64 samples, double sampleRate);

// `samples` (0 or more) at the rate as "hh:mm:ss", in whole seconds (a span of more than a day
// counts its hours past 24), and with `withMicroseconds` ".uuuuuu"; rounded to the nearest
// microsecond first.
juce::String timeText (juce::int64 samples, double sampleRate, bool withMicroseconds = false);

// A start time (its date and its samples since that midnight) as samples since 1970-01-01 00:00
// of the same (local) clock, so that starts either side of midnight compare. A date that is not
// one counts as 1970-01-01.
juce::int64 samplesSinceEpoch (const juce::String& date, juce::int64 timeReference, double sampleRate);

// A Broadcast Wave start as local text, "2026-12-17 10:02:03" (its date, and the whole seconds of
// its samples since that midnight: a reference past midnight runs into the next day); empty when
// the date is none or the rate is 0.
juce::String startText (const juce::String& date, juce::int64 timeReference, double sampleRate);
}
