/*
 * Converts between calendar dates with a sample offset from midnight and plain counts of days or
 * samples from 1970-01-01. Dates go through daysSinceEpoch and back through dateText;
 * samplesPerDay links days to samples, and splitIntoDays undoes that sum. startText chains them
 * all to print when a take began.
 */
#include "engine/BroadcastTime.h"

#include <chrono>
#include <cmath>

namespace engine
{
// 64 bits are needed: at 48000 Hz a day is 4147200000 samples.
juce::int64 samplesPerDay (double sampleRate)
{
    return (juce::int64) std::llround (86400.0 * sampleRate);
}

std::optional<juce::int64> daysSinceEpoch (const juce::String& date)
{
    using namespace std::chrono;
    const auto parts = juce::StringArray::fromTokens (date.trim(), "-", {});
    if (parts.size() != 3 || ! date.trim().containsOnly ("0123456789-"))
        return std::nullopt;

    const year_month_day day { year { parts[0].getIntValue() }, month { (unsigned) parts[1].getIntValue() },
                               std::chrono::day { (unsigned) parts[2].getIntValue() } };
    // Rejects days that don't exist, such as 2023-02-30, and an empty month or day, which reads as
    // 0.
    if (! day.ok())
        return std::nullopt;

    return (juce::int64) sys_days { day }.time_since_epoch().count();
}

juce::String dateText (juce::int64 days)
{
    using namespace std::chrono;
    const year_month_day day { sys_days { std::chrono::days { days } } };
    return juce::String::formatted ("%04d-%02u-%02u", (int) day.year(), (unsigned) day.month(), (unsigned) day.day());
}

// The remainder is never negative for a valid rate. With 100 samples a day, -1 gives (-1 - 100 +
// 1) / 100 = day -1 and sample 99, where plain division would give day 0 and sample -1.
DaysAndSamples splitIntoDays (juce::int64 samples, double sampleRate)
{
    const auto perDay = samplesPerDay (sampleRate);
    if (perDay <= 0)
        return { 0, samples };

    // Rounded down, also before the midnight counted from.
    const auto days = samples >= 0 ? samples / perDay : (samples - perDay + 1) / perDay;
    return { days, samples - days * perDay };
}

juce::String timeText (juce::int64 samples, double sampleRate, bool withMicroseconds)
{
    // Rounded once, to whole microseconds, and the fields are cut from that, so they agree with
    // each other; hours are not wrapped at 24.
    const auto micros = (juce::int64) std::llround ((double) samples * 1.0e6 / sampleRate);
    const auto seconds = micros / 1000000;
    auto text = juce::String::formatted ("%02d:%02d:%02d", (int) (seconds / 3600), (int) (seconds / 60 % 60), (int) (seconds % 60));
    if (withMicroseconds)
        text << juce::String::formatted (".%06d", (int) (micros % 1000000));
    return text;
}

// An unreadable date counts as day 0, which leaves the time reference alone as the result.
juce::int64 samplesSinceEpoch (const juce::String& date, juce::int64 timeReference, double sampleRate)
{
    return daysSinceEpoch (date).value_or (0) * samplesPerDay (sampleRate) + timeReference;
}

juce::String startText (const juce::String& date, juce::int64 timeReference, double sampleRate)
{
    // For 2024-02-28 at 48000 Hz, a reference of 4147248000 gives 2024-02-29, one second past
    // midnight.
    const auto days = daysSinceEpoch (date);
    if (! days.has_value() || sampleRate <= 0.0 || timeReference < 0)
        return {};

    // A reference past its midnight runs into the days after.
    const auto start = splitIntoDays (*days * samplesPerDay (sampleRate) + timeReference, sampleRate);
    return dateText (start.days) + " " + timeText (start.sinceMidnight, sampleRate);
}
}
