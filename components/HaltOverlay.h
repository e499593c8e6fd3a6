#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The curtain shown while a stopped take's files are being closed.
class HaltOverlay final : public juce::Component
{
public:
    HaltOverlay();
    void paint (juce::Graphics& g) override;
};
