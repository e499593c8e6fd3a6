#pragma once

#include <juce_core/juce_core.h>
#include <vector>

#include "engine/TakeRequest.h"
#include "engine/TakeTypes.h"

// What the front ends say about a take's start, its halt and its timeline. Any thread.

// Why a take halted, as the front ends without a window tell it: the device by name, the time in
// the take at which it ended (samples at the rate), the file and the system's reason.
juce::String takeHaltText (const engine::TakeHalt& halt, const juce::String& deviceName, juce::int64 samples, double sampleRate);

// "00:00:02.5  input 3 has no connection: it records silence": an event as the front ends tell it.
juce::String timelineEventText (const engine::TimelineEvent& event, double sampleRate);

// A marker placed during a take, as the page's log and record's lines tell it:
// "0:01:23.456  marker 2 \"Verse\" at sample 4001234".
juce::String markerText (const engine::TakeMark& mark, double sampleRate);

// How a closed take's files ended, a line each: one line when they all ended alike ("all 8 files
// closed whole, 00:00:12.5 each", "all 8 files cut short at 00:00:03.1 (No space left on
// device)"), otherwise a line for each file cut short and one for the rest that closed whole.
juce::StringArray closedTakeLines (const engine::ClosedTake& closed, double sampleRate);

// Why a take did not start for want of memory (TakeStart::memoryRefused): "not enough memory for
// the take's buffers: 430 MB".
juce::String memoryRefusedText (juce::int64 bytes);

// Why a take's folder could not be made (TakeOutcome::Kind::folderNotMade): "the folder
// /x/Track could not be made (Read-only file system)", without the reason when none is known.
juce::String folderNotMadeText (const juce::File& folder, const juce::String& reason);

// The bit depths a take can have, as the front ends without a window name them: "16, 24 or 32".
juce::String bitDepthsText();

// A box the window shows.
struct WindowPrompt
{
    juce::String title, message;
};

// What the window says when Record did not start the take as asked (the outcome's files that
// exist are asked about, not told: filesExistQuestion). None for a take that started whole. A
// take that ran short of memory and files alike gets both, in that order.
std::vector<WindowPrompt> windowStartPrompts (const engine::TakeOutcome& outcome);

// The window's overwrite question: title and message.
inline constexpr const char* filesExistTitle = "File(s) already exists.";
inline constexpr const char* filesExistQuestion = "Overwrite?";

// The window's box for a take that halted, with the device by name and the take's channels.
WindowPrompt windowHaltPrompt (const engine::TakeHalt& halt, const juce::String& deviceName, int numChannels);

// The window's box for files whose end did not reach the disk after Stop: the system's reason
// and the files' paths.
WindowPrompt windowCutShortPrompt (const juce::StringArray& paths, const juce::String& reason);
