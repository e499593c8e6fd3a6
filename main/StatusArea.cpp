/*
 * Shows a take's elapsed time and its disk figures, both driven by the caller: takeStarted sets
 * the clock's origin, and repeated refreshCounter calls advance it while a take runs.
 */
#include "main/StatusArea.h"

#include "main/WindowLayout.h"
#include "util/CounterText.h"

using namespace WindowLayout;

StatusArea::StatusArea()
{
    // Clicks on the area's own empty space pass through to whatever lies beneath; the two children
    // still receive theirs.
    setInterceptsMouseClicks (false, true);

    diskPanel.backgroundColour = juce::Colour::fromString ("ff90906a");
    addAndMakeVisible (diskPanel);
    counter.backgroundColour = juce::Colour::fromString ("ff636262");
    addAndMakeVisible (counter);

    counter.setComponentID ("counter");
    diskPanel.setComponentID ("diskPanel");
}

void StatusArea::resized()
{
    // The counter sits right of Record and Stop on the first row.
    counter.setBounds (2 * (takeButtonWidth + gap), 0, counterWidth, takeRowHeight);
    diskPanel.setBounds (getLocalBounds().removeFromBottom (diskPanelHeight));
}

void StatusArea::takeStarted (juce::uint32 startMs)
{
    takeStartMs = startMs;
    // Equal times make the elapsed time 0, so the next refresh drops the previous take's time even
    // if no take is running.
    lastCounterMs = startMs;
}

void StatusArea::refreshCounter (bool takeRunning)
{
    // Once the take ends the last reading stays: started at 1000 and last read at 3500, the
    // counter holds 2500 ms.
    if (takeRunning)
        lastCounterMs = juce::Time::getMillisecondCounter();

    // Between takes the time stands still: nothing to format fifty times a second.
    if (lastCounterMs - takeStartMs == shownElapsedMs)
        return;

    shownElapsedMs = lastCounterMs - takeStartMs;
    const auto text = counterText (takeStartMs, lastCounterMs);

    if (text.isNotEmpty())
        counter.update (text);
}

void StatusArea::refreshDiskPanel (const juce::File& folder, juce::int64 bytesRecorded, float sampleRate, int bitDepth, int numChannels)
{
    diskPanel.update (folder, bytesRecorded, sampleRate, bitDepth, numChannels);
}
