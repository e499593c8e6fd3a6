/*
 * Builds a toggle and a level meter per input, side by side on a panel that scrolls within a
 * viewport. Position in both arrays is the input's number: the selection is read from the toggles'
 * positions, and showLevels asks the recorder for the level of the same index. A tick or "Select
 * all" ends in onSelectionChanged, through which the owner reads the selection again. showInputs
 * has to run before there is anything to tick or meter.
 */
#include "window/ChannelStrip.h"

#include "engine/Recorder.h"
#include "engine/ThreadRole.h"
#include "window/WindowLayout.h"

using namespace WindowLayout;

ChannelStrip::ChannelStrip()
{
    caption.setText ("Channel list", juce::dontSendNotification);
    addAndMakeVisible (caption);

    columns.fillColour = juce::Colour::fromString ("ff182947");
    viewport.setViewedComponent (&columns, false);
    addAndMakeVisible (viewport);

    selectAllLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffff00));
    selectAllLabel.setText ("Select all", juce::dontSendNotification);
    selectAllBox.onClick = [this] { selectAll(); };
    addChildComponent (selectAllLabel);   // shown from the first device on
    addChildComponent (selectAllBox);

    caption.setComponentID ("channelListLabel");
    viewport.setComponentID ("channelViewport");
    columns.setComponentID ("channelPanel");
    selectAllLabel.setComponentID ("selectAllLabel");
    selectAllBox.setComponentID ("selectAllBox");
}

void ChannelStrip::clear()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    toggles.clear();
    meters.clear();
    columns.removeAllChildren();
}

void ChannelStrip::showInputs (int numInputs)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    clear();

    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarPosition (true, true);
    viewport.setScrollBarThickness (scrollBarThickness);

    for (int i = 0; i < numInputs; ++i)
    {
        // Columns sit edge to edge, so input 3 (the fourth) starts at three times channelPitch.
        // Its caption reads 4, as captions count from 1.
        const int x = channelPitch * i;

        auto* toggle = toggles.add (new CheckBox ("cb" + juce::String (i)));
        toggle->setButtonText ({});
        toggle->caption = juce::String (i + 1);
        toggle->onClick = [this] { if (onSelectionChanged) onSelectionChanged(); };
        toggle->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
        toggle->setBounds (x, toggleTop, channelPitch, toggleHeight);
        columns.addAndMakeVisible (toggle);

        auto* meter = meters.add (new LevelMeter());
        meter->setBounds (x + meterInset, meterTop, meterWidth, meterHeight);
        columns.addAndMakeVisible (meter);
    }

    selectAllLabel.setVisible (true);
    selectAllBox.setVisible (true);
    // The strip's own size has not changed, so no layout would follow by itself; the panel's width
    // depends on the number of toggles just added.
    resized();
}

juce::Array<int> ChannelStrip::getSelectedChannels() const
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    juce::Array<int> selected;

    for (int j = 0; j < toggles.size(); ++j)
        if (toggles[j]->getToggleState())
            selected.add (j);

    return selected;
}

void ChannelStrip::setEnabledForTake (bool takeRunning)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    selectAllBox.setEnabled (! takeRunning);

    for (auto* toggle : toggles)
        toggle->setEnabled (! takeRunning);
}

void ChannelStrip::showLevels (const engine::Recorder& recorder)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    for (int i = 0; i < meters.size(); ++i)
        meters[i]->setLevel (recorder.getLevel (i));
}

void ChannelStrip::selectAll()
{
    // The box has already flipped when its click arrives, so its state is the one to give the
    // toggles. They are set without notification and the callback runs once at the end, not once
    // per input.
    const bool state = selectAllBox.getToggleState();

    for (auto* toggle : toggles)
        toggle->setToggleState (state, juce::dontSendNotification);

    if (onSelectionChanged)
        onSelectionChanged();
}

void ChannelStrip::resized()
{
    auto area = getLocalBounds();
    caption.setBounds (area.removeFromTop (stripCaptionHeight).withWidth (listWidth));
    viewport.setBounds (area.removeFromTop (stripHeight));
    // At least as wide as the view, so the panel's fill leaves no gap beside a few columns; with
    // more columns than fit, the panel outgrows the view and scrolls.
    columns.setBounds (0, 0, juce::jmax (viewport.getWidth(), channelPitch * toggles.size()), stripHeight);

    auto selectAllRow = area.withTrimmedTop (selectAllGap).removeFromTop (rowHeight);
    selectAllBox.setBounds (selectAllRow.removeFromRight (selectAllBoxWidth));
    selectAllLabel.setBounds (selectAllRow.removeFromRight (selectAllLabelWidth));
}
