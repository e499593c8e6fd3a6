#pragma once

#include <juce_core/juce_core.h>

#include "engine/TakeTypes.h"
#include "engine/ThreadRole.h"
#include "present/TakeTexts.h"

// What happened to a take's timeline, kept while it runs and told once its files are closed,
// one line per event ("00:00:02.5  input 3 has no connection: it records silence"). Message
// thread.
class TakeEventLog final
{
public:
    void clear (double takeSampleRate)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        lines.clear();
        sampleRate = takeSampleRate;
    }

    void add (const engine::TimelineEvent& event) { BRIVEL_ASSERT_MESSAGE_THREAD lines.add (timelineEventText (event, sampleRate)); }

    bool isEmpty() const noexcept { return lines.isEmpty(); }
    juce::String text() const { return lines.joinIntoString ("\n"); }

private:
    juce::StringArray lines;
    double sampleRate = 0.0;
};
