#pragma once

#include <BuildSettings.h>
#include <juce_core/juce_core.h>
#include <optional>

namespace engine
{
// Broadcast Wave start times: a take's files can carry a bext chunk saying when their first sample
// was taken, as samples since local midnight (the TimeReference) with that instant's local date
// and time, so that takes made by several recorders line up afterwards. The bext chunk has no
// zone: the local clock's offset from UTC at that instant goes beside it, into the iXML chunk.

// Any thread, the audio thread too (it reads the system's clock, nothing else): microseconds
// since 1970 on the system's clock.
juce::int64 wallClockMicros() noexcept;

// An instant as a bext chunk gives it. Any thread.
struct BroadcastStart
{
    juce::int64 timeReference = 0;   // samples since local midnight, at the file's rate
    juce::String date;               // "yyyy-mm-dd", local
    juce::String time;               // "hh:mm:ss", local
    int utcOffsetSeconds = 0;        // local time less UTC at that instant (+3600 in CET, +7200 in CEST)
};

BroadcastStart broadcastStartAt (juce::int64 microsSinceEpoch, double sampleRate);

// An offset from UTC as text: "+01:00", "-05:30", "+00:00" ("+hh:mm:ss" when it has seconds).
juce::String utcOffsetText (int seconds);

// The seconds of such a text (also "Z"); nothing when it is none, or more than a day.
std::optional<int> parseUtcOffset (const juce::String& text);

// The start of a file whose first `samplesBefore` samples came before the instant given (a take's
// pre-roll), on the instant's local clock: its TimeReference is exactly that many samples less
// than the instant's (the day before's count, and date, when that passes midnight), its time of
// day read from that count, its offset from UTC the instant's. A change of summer time within the
// pre-roll so leaves date, count and offset telling one instant.
BroadcastStart broadcastStartBefore (juce::int64 microsSinceEpoch, double sampleRate, juce::int64 samplesBefore);

// The product's name in the bext chunk's Originator field.
inline constexpr const char* broadcastOriginator = BuildSettings::productName;

// The metadata from which the framework's WAV writer makes the bext chunk: the start, the
// originator and the description (at most 256 bytes of it are kept). Any thread.
juce::StringPairArray broadcastWaveMetadata (const juce::String& description, juce::int64 microsSinceEpoch,
                                             double sampleRate);
juce::StringPairArray broadcastWaveMetadata (const juce::String& description, const BroadcastStart& start);
}
