/*
 * Draws a toggle as a flat coloured bar with its caption on top, and flips it in its own mouse
 * handler. The colour and text height come from static functions of their arguments alone.
 */
#include "components/CheckBox.h"

CheckBox::CheckBox (const juce::String& name)
    : juce::ToggleButton (name)
{
    setName (name);
}

CheckBox::~CheckBox() = default;

// The base class's handler is not called, so the flip and its notification come from here alone.
void CheckBox::mouseUp (const juce::MouseEvent& event)
{
    if (! isEnabled() || event.mods.isRightButtonDown())
        return;

    setToggleState (! getToggleState(), juce::sendNotification);
}

juce::Colour CheckBox::fillColourFor (bool isOn, bool isEnabled) noexcept
{
    const juce::Colour colour (isOn ? 0xffff0000u : 0xffffffffu);
    return isEnabled ? colour : colour.withAlpha ((juce::uint8) 0x99);
}

float CheckBox::captionHeightFor (int height) noexcept
{
    // A height of 16 gives 12; from 20 upwards it stays at 15.
    return juce::jmin (0.75f * (float) height, 15.0f);
}

void CheckBox::paintButton (juce::Graphics& g, bool, bool)
{
    const int width = getWidth();
    const int height = getHeight();

    g.setFont (captionHeightFor (height));
    g.setColour (fillColourFor (getToggleState(), isEnabled()));
    g.fillRect (4, 0, width - 8, height);

    g.setColour (juce::Colour (0xff000000));
    g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                juce::Justification::centred, true);
}
