/*
 * Shows a take's elapsed time, disk figures and timeline events when its caller asks; it runs no
 * timer of its own. takeStarted sets the zero point, and refreshCounter turns the distance from it
 * into text. Disk figures pass straight through to their panel.
 */
#include "window/StatusArea.h"

#include "engine/ThreadRole.h"

#include "window/WindowLayout.h"
#include "present/CounterText.h"

using namespace WindowLayout;

StatusArea::StatusArea()
{
    // Clicks on the bare area fall through to what lies beneath; the children still get theirs, so
    // the event list can be scrolled.
    setInterceptsMouseClicks (false, true);

    diskPanel.backgroundColour = juce::Colour::fromString ("ff90906a");
    addAndMakeVisible (diskPanel);
    counter.backgroundColour = juce::Colour::fromString ("ff636262");
    addAndMakeVisible (counter);

    takeEvents.setMultiLine (true);
    takeEvents.setReadOnly (true);
    takeEvents.setScrollbarsShown (true);
    takeEvents.setCaretVisible (false);
    takeEvents.setFont (juce::Font (13.0f, juce::Font::plain));
    takeEvents.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff3a3a3a));
    takeEvents.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffff00));
    takeEvents.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    addChildComponent (takeEvents);

    counter.setComponentID ("counter");
    diskPanel.setComponentID ("diskPanel");
    takeEvents.setComponentID ("takeEvents");
}

void StatusArea::showTakeEvents (const juce::String& lines)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    takeEvents.setText (lines, false);
    takeEvents.setVisible (lines.isNotEmpty());
}

void StatusArea::resized()
{
    // The counter sits right of Record and Stop on the first row.
    auto area = getLocalBounds();
    counter.setBounds (2 * (takeButtonWidth + gap), 0, counterWidth, takeRowHeight);
    // This shortens area, so the event list laid out next ends above the panel. Its top trim comes
    // to 415 - 120 + 5 = 300 pixels.
    diskPanel.setBounds (area.removeFromBottom (diskPanelHeight));

    // The events between the channel strip (and its "Select all" row) and the disk panel; the
    // area starts level with the take's row.
    takeEvents.setBounds (area.withTrimmedTop (stripBottom - takeRowTop + selectAllGap).withTrimmedBottom (selectAllGap));
}

void StatusArea::takeStarted (juce::uint32 startMs)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    takeStartMs = startMs;
    // Both ends move together, so the elapsed time restarts at zero.
    lastCounterMs = startMs;
}

void StatusArea::refreshCounter (bool takeRunning)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (takeRunning)
        lastCounterMs = juce::Time::getMillisecondCounter();

    // Between takes the time stands still: nothing to format fifty times a second.
    if (lastCounterMs - takeStartMs == shownElapsedMs)
        return;

    // Unsigned subtraction survives a wrap of the millisecond counter: from 4294967290 to 10 is 16
    // ms. The initial ~0u differs from 0, so the first refresh gets past the check above.
    shownElapsedMs = lastCounterMs - takeStartMs;
    const auto text = counterText (takeStartMs, lastCounterMs);

    if (text.isNotEmpty())
        counter.update (text);
}

void StatusArea::refreshDiskPanel (const juce::File& folder, juce::int64 bytesRecorded, float sampleRate, int bitDepth, int numChannels)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    diskPanel.update (folder, bytesRecorded, sampleRate, bitDepth, numChannels);
}
