#include "components/LevelMeter.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    segmentColours.reserve ((size_t) meterSegmentCount);
    for (int i = 0; i < meterSegmentCount; ++i)
        segmentColours.push_back (juce::Colour (meterSegmentColour (i)));

    // paint() covers every pixel with the (opaque) frame colour first: a level change repaints
    // the meter alone, not the channel area behind it.
    setOpaque (true);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setLevel (float amplitude)
{
    level = meterFractionForAmplitude (amplitude, minDb, maxDb);

    if (showsDifferently (shownLevel, level))
    {
        shownLevel = level;
        repaint();
    }
}

bool LevelMeter::showsDifferently (float shown, float fraction) const noexcept
{
    if (lookFor (shown) == lookFor (fraction))
        return false;

    // Silence and full scale are shown exactly, so a meter never keeps a faint top segment (or
    // lacks one) once the input has stopped or is clipping.
    if (fraction <= 0.0f || fraction >= 1.0f)
        return true;

    return std::abs (fraction - shown) * (maxDb - minDb) >= repaintStepDb;
}

LevelMeter::Look LevelMeter::lookFor (float fraction) const noexcept
{
    const int numSegments = (int) segmentColours.size();
    const auto split = meterSegmentsForFraction (fraction, numSegments);

    if (split.fullyLit >= numSegments || split.fullyLit < 0)
        return { split.fullyLit, 0 };

    // The alpha exactly as paint() sets it: the segment colour at the partial opacity.
    return { split.fullyLit, segmentColours[(size_t) split.fullyLit].withAlpha (split.partialOpacity).getAlpha() };
}

// Whole pixels throughout: each lit segment is its colour inside a one-pixel black outline, on
// a black meter. Filling the insides alone paints the same pixels as filling each segment and
// outlining it, with a fifth of the fills, none of them anti-aliased.
void LevelMeter::paint (juce::Graphics& g)
{
    const int numSegments = (int) segmentColours.size();
    const int width = getWidth();
    const int height = getHeight();
    const int segH = height / numSegments;
    const auto split = meterSegmentsForFraction (level, numSegments);

    g.setColour (frameColour);
    g.fillRect (0, 0, width, height);

    const auto inside = [&] (int i) { return juce::Rectangle<int> (1, height - (i + 1) * segH + 1, width - 2, segH - 2); };

    for (int i = 0; i < split.fullyLit && i < numSegments; ++i)
    {
        g.setColour (segmentColours[(size_t) i]);
        g.fillRect (inside (i));
    }

    if (split.fullyLit >= 0 && split.fullyLit < numSegments)
    {
        g.setColour (segmentColours[(size_t) split.fullyLit].withAlpha (split.partialOpacity));
        g.fillRect (inside (split.fullyLit));
    }
}
