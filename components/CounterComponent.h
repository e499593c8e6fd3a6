/*
 * Holds the display's label, colour and text as public members; a new text should go through
 * update(), since setting the string alone leaves the label unchanged.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Yellow elapsed-time display; shows whatever text it is given.
class CounterComponent final : public juce::Component
{
public:
    CounterComponent();
    ~CounterComponent() override;

    void update (juce::String newText);
    void paint (juce::Graphics& g) override;

    juce::Label label;
    juce::Colour backgroundColour { 0x00000000 };
    juce::String text { "00:00:00.000" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CounterComponent)
};
