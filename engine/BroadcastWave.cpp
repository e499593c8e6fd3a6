#include "engine/BroadcastWave.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <chrono>
#include <cmath>
#include <ctime>

juce::int64 wallClockMicros() noexcept
{
    using namespace std::chrono;
    return (juce::int64) duration_cast<microseconds> (system_clock::now().time_since_epoch()).count();
}

BroadcastStart broadcastStartAt (juce::int64 microsSinceEpoch, double sampleRate)
{
    // Whole seconds round down, also before 1970, so that the microseconds within are 0 .. 999999.
    auto seconds = (std::time_t) (microsSinceEpoch / 1000000);
    auto micros = microsSinceEpoch % 1000000;
    if (micros < 0)
    {
        micros += 1000000;
        --seconds;
    }

    std::tm local {};
    localtime_r (&seconds, &local);

    const juce::int64 secondsSinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const auto microsSinceMidnight = secondsSinceMidnight * 1000000 + micros;

    BroadcastStart start;
    start.timeReference = (juce::int64) std::llround ((double) microsSinceMidnight * sampleRate / 1.0e6);
    start.date = juce::String::formatted ("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    start.time = juce::String::formatted ("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return start;
}

BroadcastStart broadcastStartBefore (juce::int64 microsSinceEpoch, double sampleRate, juce::int64 samplesBefore)
{
    const auto at = broadcastStartAt (microsSinceEpoch, sampleRate);
    if (samplesBefore <= 0 || sampleRate <= 0.0)
        return at;

    // The count is moved back in samples, not through the time: rounding to microseconds and
    // back could land a sample off.
    auto before = broadcastStartAt (microsSinceEpoch - (juce::int64) std::llround ((double) samplesBefore * 1.0e6 / sampleRate), sampleRate);
    if (at.timeReference >= samplesBefore)
        before.timeReference = at.timeReference - samplesBefore;
    return before;
}

juce::StringPairArray broadcastWaveMetadata (const juce::String& description, juce::int64 microsSinceEpoch,
                                             double sampleRate, juce::int64 samplesBefore)
{
    const auto start = broadcastStartBefore (microsSinceEpoch, sampleRate, samplesBefore);

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, description);
    metadata.set (juce::WavAudioFormat::bwavOriginator, broadcastOriginator);
    metadata.set (juce::WavAudioFormat::bwavOriginationDate, start.date);
    metadata.set (juce::WavAudioFormat::bwavOriginationTime, start.time);
    metadata.set (juce::WavAudioFormat::bwavTimeReference, juce::String (start.timeReference));
    return metadata;
}
