/*
 * Paints the overlay once over a white 800 by 550 backdrop, then reads single pixels back to check
 * the dimming, the edges of the box and the balance of the text.
 */
#include <gtest/gtest.h>

#include "main/MainComponent.h"
#include "support/ComponentRender.h"

TEST (HaltOverlay, DimsEverythingWithGreyBoxAtTheMiddleQuarterAndWhiteText)
{
    MainComponent::HaltOverlayClass overlay;
    overlay.setBounds (0, 0, 800, 550);
    EXPECT_FALSE (overlay.isOpaque());
    bool interceptsClicks = false, interceptsChildClicks = false;
    overlay.getInterceptsMouseClicks (interceptsClicks, interceptsChildClicks);
    EXPECT_TRUE (interceptsClicks);

    // White lets one shade tell the layers apart: a half-dark veil brings 255 down to about 128,
    // and anything still pure white must have been drawn by the overlay.
    const auto image = renderOver (overlay, juce::Colours::white);
    const auto dimmed = image.getPixelAt (100, 100);
    EXPECT_NEAR (dimmed.getRed(), 128, 2);

    // The grey box spans (200, 137) to (600, 412).
    for (auto p : { juce::Point<int> (215, 140), juce::Point<int> (590, 405), juce::Point<int> (400, 150), juce::Point<int> (205, 300) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colour (0xff555555)) << p.x << "," << p.y;
    // Each point lies two or three pixels outside one edge of the box, so a box that is shifted or
    // too large fails here.
    for (auto p : { juce::Point<int> (198, 300), juce::Point<int> (602, 300), juce::Point<int> (400, 135), juce::Point<int> (400, 414) })
        EXPECT_NEAR (image.getPixelAt (p.x, p.y).getRed(), 128, 2) << p.x << "," << p.y;

    // Two lines of white text centred on (400, 275).
    int whiteAbove = 0, whiteBelow = 0, whiteLeft = 0, whiteRight = 0;
    // The scan stays inside the box, where only glyphs can be white. Blended glyph edges are not
    // counted, since the match is exact.
    for (int y = 230; y < 320; ++y)
        for (int x = 210; x < 590; ++x)
            if (image.getPixelAt (x, y) == juce::Colours::white)
            {
                (y < 275 ? whiteAbove : whiteBelow)++;
                (x < 400 ? whiteLeft : whiteRight)++;
            }
    EXPECT_GT (whiteAbove, 50);
    EXPECT_GT (whiteBelow, 50);
    EXPECT_NEAR ((double) whiteLeft / (whiteLeft + whiteRight), 0.5, 0.15);
}
