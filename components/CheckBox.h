#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Flat red/white toggle with a centred caption; flips on the release of the left button.
class CheckBox final : public juce::ToggleButton
{
public:
    explicit CheckBox (const juce::String& name);
    ~CheckBox() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    // Fill colour for the given state, faded when the box (or a parent) is disabled.
    static juce::Colour fillColourFor (bool isOn, bool isEnabled) noexcept;
    static float captionHeightFor (int height) noexcept;

    juce::String caption;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckBox)
};
