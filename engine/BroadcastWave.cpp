/*
 * Turns a wall-clock instant into the start fields of a bext chunk, and offsets from UTC into text
 * and back. An instant in microseconds is first broken into local date, time and offset, then
 * counted in samples since midnight; a pre-roll is taken off that count afterwards, and the
 * finished start is copied into the metadata as text. The functions share no state.
 */
#include "engine/BroadcastWave.h"

#include "engine/BroadcastTime.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace engine
{
juce::int64 wallClockMicros() noexcept
{
    using namespace std::chrono;
    return (juce::int64) duration_cast<microseconds> (system_clock::now().time_since_epoch()).count();
}

BroadcastStart broadcastStartAt (juce::int64 microsSinceEpoch, double sampleRate)
{
    // Whole seconds round down, also before 1970, so that the microseconds within are 0 .. 999999.
    auto seconds = (std::time_t) (microsSinceEpoch / 1000000);
    // Division and remainder cut toward zero: -1 gives second 0 and remainder -1, which the step
    // below turns into second -1 and 999999 microseconds.
    auto micros = microsSinceEpoch % 1000000;
    if (micros < 0)
    {
        micros += 1000000;
        --seconds;
    }

    std::tm local {};
    // Fills the caller's own struct, where std::localtime would return a buffer shared between
    // threads.
    localtime_r (&seconds, &local);

    const juce::int64 secondsSinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const auto microsSinceMidnight = secondsSinceMidnight * 1000000 + micros;

    BroadcastStart start;
    // Keeps the fraction of a second that the time text drops: 10:02:03.5 at 48000 gives
    // 1733928000, with "10:02:03" beside it.
    start.timeReference = (juce::int64) std::llround ((double) microsSinceMidnight * sampleRate / 1.0e6);
    start.date = juce::String::formatted ("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    start.time = juce::String::formatted ("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    start.utcOffsetSeconds = (int) local.tm_gmtoff;   // the zone's offset at this instant, summer time included
    return start;
}

juce::String utcOffsetText (int seconds)
{
    const auto size = std::abs (seconds);
    // The sign is written apart from the size because -1800 / 3600 is 0 and would lose it: -1800
    // gives "-00:30".
    auto text = juce::String::formatted ("%c%02d:%02d", seconds < 0 ? '-' : '+', size / 3600, size / 60 % 60);
    if (size % 60 != 0)
        text << juce::String::formatted (":%02d", size % 60);
    return text;
}

std::optional<int> parseUtcOffset (const juce::String& given)
{
    const auto text = given.trim();
    if (text == "Z")
        return 0;

    // [+-]hh:mm or [+-]hh:mm:ss, nothing else.
    const auto parts = juce::StringArray::fromTokens (text.substring (1), ":", {});
    if ((text[0] != '+' && text[0] != '-') || (parts.size() != 2 && parts.size() != 3))
        return std::nullopt;

    int seconds = 0;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto value = parts[i].getIntValue();
        // Two digits exactly, so "+1:00" is refused; hours may pass 59 here, as the limit of a day
        // below bounds them.
        if (parts[i].length() != 2 || ! parts[i].containsOnly ("0123456789") || (i > 0 && value > 59))
            return std::nullopt;
        // Builds the number in base 60: "+05:30" gives 5, then 330 minutes, which the step after
        // the loop makes 19800 seconds.
        seconds = seconds * 60 + value;
    }
    if (parts.size() == 2)
        seconds *= 60;

    // "+23:59:59" (86399) is the largest accepted; "+24:00" is refused.
    if (seconds >= 86400)
        return std::nullopt;
    return text[0] == '-' ? -seconds : seconds;
}


BroadcastStart broadcastStartBefore (juce::int64 microsSinceEpoch, double sampleRate, juce::int64 samplesBefore)
{
    auto start = broadcastStartAt (microsSinceEpoch, sampleRate);
    if (samplesBefore <= 0 || sampleRate <= 0.0)
        return start;

    // Moved back in samples, not through the time (rounding to microseconds and back could land
    // a sample off), and on the instant's own clock.
    const auto earlier = splitIntoDays (start.timeReference - samplesBefore, sampleRate);
    start.timeReference = earlier.sinceMidnight;
    // Negative days mean the pre-roll crossed midnight: at 48000, a reference of 48000 less 96000
    // samples is -48000, so day -1 and 4147152000 samples, 23:59:59 the day before.
    if (earlier.days < 0)
        start.date = dateText (daysSinceEpoch (start.date).value_or (0) + earlier.days);

    // Read from the reduced reference, so it has to come after that is stored.
    start.time = timeText (start.timeReference, sampleRate);
    return start;
}

juce::StringPairArray broadcastWaveMetadata (const juce::String& description, juce::int64 microsSinceEpoch,
                                             double sampleRate)
{
    return broadcastWaveMetadata (description, broadcastStartAt (microsSinceEpoch, sampleRate));
}

juce::StringPairArray broadcastWaveMetadata (const juce::String& description, const BroadcastStart& start)
{
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, description);
    metadata.set (juce::WavAudioFormat::bwavOriginator, broadcastOriginator);
    metadata.set (juce::WavAudioFormat::bwavOriginationDate, start.date);
    metadata.set (juce::WavAudioFormat::bwavOriginationTime, start.time);
    metadata.set (juce::WavAudioFormat::bwavTimeReference, juce::String (start.timeReference));
    return metadata;
}
}
