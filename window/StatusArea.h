#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "components/CounterComponent.h"
#include "components/DiskPanel.h"

// The status displays: the time counter beside the take's buttons and the disk panel along the
// bottom. It spans the rows between them without taking their clicks or painting anything of
// its own. Message thread.
class StatusArea final : public juce::Component
{
public:
    StatusArea();

    // A take starts now (or at startMs, on the millisecond counter): the counter runs from it.
    void takeStarted (juce::uint32 startMs = juce::Time::getMillisecondCounter());

    // The counter shows the time of the running take, or holds the last take's.
    void refreshCounter (bool takeRunning);

    // The disk panel measures the folder and shows what a take of this shape would need.
    void refreshDiskPanel (const juce::File& folder, juce::int64 bytesRecorded, float sampleRate, int bitDepth, int numChannels);

    // What happened to the last take's timeline, one line per event, under the channel strip
    // (nothing: the list is hidden). It never interrupts anything.
    void showTakeEvents (const juce::String& lines);

    void resized() override;

private:
    juce::uint32 takeStartMs = juce::Time::getMillisecondCounter();
    juce::uint32 lastCounterMs = takeStartMs;
    juce::uint32 shownElapsedMs = ~0u;   // what the counter shows; nothing yet

    CounterComponent counter;
    DiskPanel diskPanel;
    juce::TextEditor takeEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusArea)
};
