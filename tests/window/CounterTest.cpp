/*
 * Checks zero padding on its own, then lays out and renders a CounterComponent to confirm that its
 * label keeps one width whatever text it is given.
 */
#include <gtest/gtest.h>

#include "components/CounterComponent.h"
#include "support/ComponentRender.h"
#include "util/PaddedNumber.h"

TEST (Counter, PaddedNumberFillsButNeverCuts)
{
    EXPECT_EQ (paddedNumber (1, 2), "01");
    EXPECT_EQ (paddedNumber (100, 2), "100");
    EXPECT_EQ (paddedNumber (7, 1), "7");
    EXPECT_EQ (paddedNumber (0, 3), "000");
}

TEST (Counter, YellowLabelWhoseWidthIsFixedByTheLongText)
{
    CounterComponent counter;
    counter.backgroundColour = juce::Colour::fromString ("ff636262");
    counter.setBounds (0, 0, 140, 30);

    EXPECT_EQ (counter.text, "00:00:00.000");
    EXPECT_EQ (counter.label.findColour (juce::Label::textColourId), juce::Colours::yellow);
    const int width = (int) std::ceil (juce::Font (24.0f).getStringWidthFloat ("00:00:00.000"));
    EXPECT_EQ (counter.label.getBounds(), juce::Rectangle<int> (0, 0, width, 30));

    // Eleven characters against the initial twelve: a label sized from its current text would
    // change width here.
    counter.update ("100:00:00.0");
    EXPECT_EQ (counter.label.getText(), "100:00:00.0");
    EXPECT_EQ (counter.label.getWidth(), width);

    const auto image = renderComponent (counter);
    EXPECT_EQ (image.getPixelAt (139, 29), juce::Colour (0xff636262));

    int yellow = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < width; ++x)
            yellow += image.getPixelAt (x, y) == juce::Colours::yellow ? 1 : 0;
    // Smoothed glyph edges blend with the background and do not count as exactly yellow, so the
    // test asks for a low minimum, not a precise number.
    EXPECT_GT (yellow, 20);
}
