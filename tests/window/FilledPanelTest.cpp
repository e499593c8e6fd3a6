/*
 * Renders a FilledPanel over a red backdrop to tell unpainted pixels from filled ones.
 */
#include <gtest/gtest.h>

#include "components/FilledPanel.h"
#include "support/ComponentRender.h"

TEST (FilledPanel, TransparentByDefaultAndFilledEdgeToEdgeWhenColoured)
{
    FilledPanel panel;
    panel.setBounds (0, 0, 50, 20);
    // White with zero alpha: the colour part has no effect, and the backdrop shows through.
    EXPECT_EQ (panel.fillColour, juce::Colour (0x00ffffff));

    const auto parentShows = renderOver (panel, juce::Colours::red);
    EXPECT_EQ (parentShows.getPixelAt (25, 10), juce::Colours::red);

    panel.fillColour = juce::Colour::fromString ("ff003366");
    const auto filled = renderOver (panel, juce::Colours::red);
    // The corners of a 50 by 20 panel end at 49 and 19; a border left unfilled would show red
    // there.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (49, 0), juce::Point<int> (0, 19), juce::Point<int> (49, 19), juce::Point<int> (25, 10) })
        EXPECT_EQ (filled.getPixelAt (p.x, p.y), juce::Colour (0xff003366)) << p.x << "," << p.y;
}
