// The curtain shown while a stopped take's files are being closed.
#include "components/ClosingOverlay.h"

ClosingOverlay::ClosingOverlay()
{
    setMouseCursor (juce::MouseCursor::WaitCursor);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);   // Tab goes nowhere from here
}

bool ClosingOverlay::keyPressed (const juce::KeyPress&)
{
    return true;   // Tab, Space, Return: none may act on the controls underneath
}

void ClosingOverlay::visibilityChanged()
{
    if (isVisible())
        juce::MouseCursor::showWaitCursor();   // at once, not at the pointer's next move

    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

void ClosingOverlay::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();

    g.fillAll (juce::Colour (0x7f000000));

    g.setColour (juce::Colours::darkgrey);
    g.fillRoundedRectangle ((float) ((W / 2) / 2), (float) ((H / 2) / 2), (float) (W / 2), (float) (H / 2), 10.0f);

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (22.0f);
    g.drawFittedText ("Please wait...\nFinalizing recording files.", getLocalBounds(), juce::Justification::centred, 5, 0.0f);
}
