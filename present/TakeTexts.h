#pragma once

#include <juce_core/juce_core.h>

#include "engine/TakeTypes.h"

// What the front ends say about a running take's halt and its timeline. Any thread.

// Why a take halted, as the front ends without a window tell it: the device by name, the time in
// the take at which it ended (samples at the rate), the file and the system's reason.
juce::String takeHaltText (const TakeHalt& halt, const juce::String& deviceName, juce::int64 samples, double sampleRate);

// "00:00:02.5  input 3 has no connection: it records silence": an event as the front ends tell it.
juce::String timelineEventText (const TimelineEvent& event, double sampleRate);
