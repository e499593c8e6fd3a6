/*
 * Shows a text in a label of fixed size over a plain background; update() keeps the string and the
 * label in step.
 */
#include "components/CounterComponent.h"

CounterComponent::CounterComponent()
{
    addAndMakeVisible (label);

    const juce::Font font (24.0f, juce::Font::plain);
    label.setColour (juce::Label::textColourId, juce::Colours::yellow);
    label.setFont (font);
    // Sized once for twelve characters, so a longer text has no more room.
    label.setBounds (0, 0, (int) std::ceil (font.getStringWidthFloat ("00:00:00.000")), 30);

    update (text);
}

CounterComponent::~CounterComponent() = default;

void CounterComponent::update (juce::String newText)
{
    text = newText;
    label.setText (text, juce::dontSendNotification);
}

void CounterComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}
