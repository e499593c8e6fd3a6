#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#include "components/MeterMapping.h"

// Vertical 24-segment level meter on a -42..0 dB scale, lit from the bottom.
class vuMeter2 final : public juce::Component
{
public:
    vuMeter2();
    ~vuMeter2() override;

    void setLevel (float amplitude);
    float getLevel() const noexcept { return level; }

    void paint (juce::Graphics& g) override;

    std::vector<juce::Colour> segmentColours;
    float level = 0.0f;
    float minDb = -42.0f;
    float maxDb = 0.0f;
    juce::Colour frameColour { 0xff000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vuMeter2)
};
