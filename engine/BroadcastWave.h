#pragma once

#include <BuildSettings.h>
#include <juce_core/juce_core.h>

// Broadcast Wave start times: a take's files can carry a bext chunk saying when their first sample
// was taken, as samples since local midnight (the TimeReference) with that instant's local date
// and time, so that takes made by several recorders line up afterwards.

// Any thread, the audio thread too (it reads the system's clock, nothing else): microseconds
// since 1970 on the system's clock.
juce::int64 wallClockMicros() noexcept;

// An instant as a bext chunk gives it. Any thread.
struct BroadcastStart
{
    juce::int64 timeReference = 0;   // samples since local midnight, at the file's rate
    juce::String date;               // "yyyy-mm-dd", local
    juce::String time;               // "hh:mm:ss", local
};

BroadcastStart broadcastStartAt (juce::int64 microsSinceEpoch, double sampleRate);

// The start of a file whose first `samplesBefore` samples came before the instant given (a take's
// pre-roll): its TimeReference is exactly that many samples less than the instant's (the earlier
// day's count when that passes midnight), its date and time those of the earlier instant.
BroadcastStart broadcastStartBefore (juce::int64 microsSinceEpoch, double sampleRate, juce::int64 samplesBefore);

// The product's name in the bext chunk's Originator field.
inline constexpr const char* broadcastOriginator = BuildSettings::productName;

// The metadata from which the framework's WAV writer makes the bext chunk: the start, the
// originator and the description (at most 256 bytes of it are kept). Any thread. The start is
// `samplesBefore` samples before the instant (see broadcastStartBefore).
juce::StringPairArray broadcastWaveMetadata (const juce::String& description, juce::int64 microsSinceEpoch,
                                             double sampleRate, juce::int64 samplesBefore = 0);
