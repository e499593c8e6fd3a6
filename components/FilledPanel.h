#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Plain panel filled edge to edge with fillColour (transparent unless the owner sets it).
class FilledPanel final : public juce::Component
{
public:
    FilledPanel() = default;
    ~FilledPanel() override;

    void paint (juce::Graphics& g) override;

    juce::Colour fillColour { 0x00ffffff };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilledPanel)
};
