#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#include "present/MeterMapping.h"

// Vertical 24-segment level meter on a -42..0 dB scale, lit from the bottom.
class LevelMeter final : public juce::Component
{
public:
    LevelMeter();
    ~LevelMeter() override;

    // Stores the new level and repaints when it shows differently from the level last shown
    // (see showsDifferently).
    void setLevel (float amplitude);
    float getLevel() const noexcept { return level; }
    // The level of the last repaint that setLevel asked for.
    float getShownLevel() const noexcept { return shownLevel; }

    void paint (juce::Graphics& g) override;

    // All that the pixels depend on besides the size and colours: the whole segments lit and
    // the alpha the partly lit one is drawn with. Levels with equal looks paint alike.
    struct Look
    {
        int fullyLit = 0;
        juce::uint8 partialAlpha = 0;
        bool operator== (const Look& other) const noexcept { return fullyLit == other.fullyLit && partialAlpha == other.partialAlpha; }
    };
    Look lookFor (float fraction) const noexcept;

    // Whether a meter showing the lit fraction `shown` must be repainted to show `fraction`: when
    // the look differs and the level has moved by repaintStepDb or more, or has reached silence
    // or full scale. A level follower's ripple on a steady input (a few hundredths of a dB) thus
    // costs no repaint, while music or speech, which moves by more between refreshes, repaints
    // on each.
    bool showsDifferently (float shown, float fraction) const noexcept;

    // The finest step a level reading shows. On a segment of 1.75 dB a smaller move changes
    // only the top segment's opacity, by less than a seventeenth.
    static constexpr float repaintStepDb = 0.1f;

    float level = 0.0f;
    float minDb = meterFloorDb;
    float maxDb = meterCeilingDb;
    juce::Colour frameColour { 0xff000000 };

private:
    std::vector<juce::Colour> segmentColours;   // bottom up, from meterSegmentColour
    float shownLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
