/*
 * Turns an amplitude into a lit fraction of the dB scale and draws it as a column of segments.
 * setLevel stores the fraction and asks for a repaint when lookFor gives a different Look; paint
 * later reads the stored level, so lookFor and paint must split a fraction in the same way.
 */
#include "components/vuMeter2.h"

vuMeter2::vuMeter2()
{
    segmentColours.reserve (24);
    // Bottom up, as paint indexes them: 0 to 17 green, 18 to 21 yellow, 22 and 23 red.
    segmentColours.insert (segmentColours.end(), 18, juce::Colours::green);
    segmentColours.insert (segmentColours.end(), 4, juce::Colours::yellow);
    segmentColours.insert (segmentColours.end(), 2, juce::Colours::red);
}

vuMeter2::~vuMeter2() = default;

void vuMeter2::setLevel (float amplitude)
{
    const float newLevel = meterFractionForAmplitude (amplitude, minDb, maxDb);
    // Worked out before level is overwritten, since lookFor (level) must still describe the
    // previous reading.
    const bool changesLook = ! (lookFor (newLevel) == lookFor (level));
    level = newLevel;

    if (changesLook)
        repaint();
}

vuMeter2::Look vuMeter2::lookFor (float fraction) const noexcept
{
    const int numSegments = (int) segmentColours.size();
    const auto split = meterSegmentsForFraction (fraction, numSegments);

    if (split.fullyLit >= numSegments || split.fullyLit < 0)
        return { split.fullyLit, 0 };

    // The alpha exactly as paint() sets it: the segment colour at the partial opacity.
    return { split.fullyLit, segmentColours[(size_t) split.fullyLit].withAlpha (split.partialOpacity).getAlpha() };
}

void vuMeter2::paint (juce::Graphics& g)
{
    const int numSegments = (int) segmentColours.size();
    const int width = getWidth();
    const int height = getHeight();
    // Integer division keeps segments on whole pixels: a height of 250 gives 10 each, and the 10
    // rows left at the top stay frameColour.
    const float segH = (float) (height / numSegments);
    const auto split = meterSegmentsForFraction (level, numSegments);

    g.setColour (frameColour);
    g.fillRect (0, 0, width, height);

    for (int i = 0; i < split.fullyLit && i < numSegments; ++i)
    {
        const juce::Rectangle<float> segment (0.0f, (float) height - (float) (i + 1) * segH, (float) width, segH);
        g.setColour (segmentColours[(size_t) i]);
        g.fillRect (segment);
        g.setColour (frameColour);
        g.drawRect (segment, 1.0f);
    }

    if (split.fullyLit < numSegments)
    {
        const juce::Rectangle<float> segment (0.0f, (float) height - (float) (split.fullyLit + 1) * segH, (float) width, segH);
        g.setColour (segmentColours[(size_t) split.fullyLit]);
        // Changes the alpha of the current colour, so it has to follow setColour.
        g.setOpacity (split.partialOpacity);
        g.fillRect (segment);
        g.setColour (frameColour);
        g.drawRect (segment, 1.0f);
    }
}
