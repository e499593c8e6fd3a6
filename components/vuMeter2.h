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

    // Repaints only when the new level looks different (see Look).
    void setLevel (float amplitude);
    float getLevel() const noexcept { return level; }

    void paint (juce::Graphics& g) override;

    // All that the pixels depend on besides the size and colours: the whole segments lit and
    // the alpha the partly lit one is drawn with. Levels with equal looks paint alike, so a
    // meter fed a steady signal (or silence) costs no repaint at all.
    struct Look
    {
        int fullyLit = 0;
        juce::uint8 partialAlpha = 0;
        bool operator== (const Look& other) const noexcept { return fullyLit == other.fullyLit && partialAlpha == other.partialAlpha; }
    };
    Look lookFor (float fraction) const noexcept;

    std::vector<juce::Colour> segmentColours;
    float level = 0.0f;
    float minDb = -42.0f;
    float maxDb = 0.0f;
    juce::Colour frameColour { 0xff000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vuMeter2)
};
