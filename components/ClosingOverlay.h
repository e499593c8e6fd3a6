#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The curtain shown while a stopped take's files are being closed. It takes the clicks and, once
// shown, the keyboard: no key reaches the controls under it.
class ClosingOverlay final : public juce::Component
{
public:
    ClosingOverlay();
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void visibilityChanged() override;
};
