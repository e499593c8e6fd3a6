#include <gtest/gtest.h>

#include <cmath>

#include "components/LevelMeter.h"
#include "support/ComponentRender.h"

namespace
{
    // Centre pixel of segment i of a meter of the given height (segments are 5 px at 130).
    juce::Colour segmentCentre (const juce::Image& image, int i, int segH)
    {
        return image.getPixelAt (15, image.getHeight() - i * segH - segH / 2 - 1);
    }
}

// Seen at full scale, where every segment is lit: 130 / 24 = 5 pixels a segment leaves room for
// 26, of which the top 2 stay dark.
TEST (LevelMeter, HasEighteenGreenFourYellowTwoRedSegments)
{
    LevelMeter meter;
    meter.setBounds (0, 0, 30, 130);
    meter.setLevel (1.0f);
    const auto image = renderComponent (meter);

    int lit = 0;
    for (int i = 0; i < 26; ++i)
        lit += segmentCentre (image, i, 5) != juce::Colour (0xff000000) ? 1 : 0;
    ASSERT_EQ (lit, 24);
    for (int i = 0; i < 24; ++i)
    {
        const auto expected = i < 18 ? juce::Colour (0xff008000) : i < 22 ? juce::Colour (0xffffff00) : juce::Colour (0xffff0000);
        EXPECT_EQ (segmentCentre (image, i, 5), expected) << "segment " << i;
    }
}

TEST (LevelMeter, HalfScaleLightsTwentySegmentsAndPartOfTheTwentyFirst)
{
    LevelMeter meter;
    meter.setBounds (0, 0, 30, 130);
    meter.setLevel (0.5f);
    const auto image = renderComponent (meter);

    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (segmentCentre (image, i, 5), juce::Colour (0xff008000)) << "segment " << i;
    for (int i = 18; i < 20; ++i)
        EXPECT_EQ (segmentCentre (image, i, 5), juce::Colour (0xffffff00)) << "segment " << i;

    // Segment 20: yellow at opacity ~0.56 over the black background.
    const auto partial = segmentCentre (image, 20, 5);
    EXPECT_NEAR (partial.getRed(), 0.56 * 255, 6);
    EXPECT_NEAR (partial.getGreen(), 0.56 * 255, 6);
    EXPECT_EQ (partial.getBlue(), 0);

    for (int i = 21; i < 24; ++i)
        EXPECT_EQ (segmentCentre (image, i, 5), juce::Colour (0xff000000)) << "segment " << i;

    // 130 / 24 = 5: the top 10 pixels never light; segments are separated by black outlines.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ (image.getPixelAt (15, y), juce::Colour (0xff000000)) << "row " << y;
    EXPECT_EQ (image.getPixelAt (0, 127), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (15, 125), juce::Colour (0xff000000));
}

TEST (LevelMeter, ExtremesAndTinyHeights)
{
    struct Case
    {
        int height;
        float amplitude;
        int expectedLitSegments;
    };
    const Case cases[] = { { 130, 0.0f, 0 }, { 130, 1.0f, 24 }, { 130, 2.0f, 24 }, { 20, 1.0f, 0 } };

    for (const auto& c : cases)
    {
        LevelMeter meter;
        meter.setBounds (0, 0, 30, c.height);
        meter.setLevel (c.amplitude);
        const auto image = renderComponent (meter);

        int nonBlack = 0;
        for (int y = 0; y < c.height; ++y)
            nonBlack += image.getPixelAt (15, y) != juce::Colour (0xff000000) ? 1 : 0;

        // Each lit segment shows 3 coloured rows between its one-pixel outlines.
        EXPECT_EQ (nonBlack, c.expectedLitSegments * 3) << "height " << c.height << " amplitude " << c.amplitude;
    }
}

// Every pixel, for meters of several sizes: black, except the inside of each lit segment (all but
// its one-pixel outline), in the segment's colour, and the inside of the partly lit one in its
// colour at the partial opacity over black. Segments are height / 24 pixels from the bottom.
TEST (LevelMeter, PaintsEachLitSegmentInsideABlackOutlineAtAnySize)
{
    struct Case
    {
        int width, height;
        float amplitude;
    };
    const Case cases[] = { { 30, 130, 0.5f }, { 30, 130, 0.02f }, { 30, 130, 1.0f }, { 12, 300, 0.3f },
                           { 3, 73, 0.9f }, { 30, 49, 0.7f }, { 2, 130, 1.0f }, { 30, 47, 1.0f } };

    for (const auto& c : cases)
    {
        LevelMeter meter;
        meter.setBounds (0, 0, c.width, c.height);
        meter.setLevel (c.amplitude);
        const auto image = renderComponent (meter);
        const int segH = c.height / 24;
        const auto split = meterSegmentsForFraction (meterFractionForAmplitude (c.amplitude), 24);

        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                juce::Colour expected (0xff000000);
                const int fromBottom = c.height - 1 - y;
                const int segment = segH > 0 ? fromBottom / segH : 24;
                const int row = segH > 0 ? fromBottom % segH : 0;
                const bool inside = x >= 1 && x <= c.width - 2 && row >= 1 && row <= segH - 2;

                if (inside && segment < split.fullyLit)
                    expected = juce::Colour (meterSegmentColour (segment));
                else if (inside && segment == split.fullyLit && segment < 24)
                    expected = juce::Colour (0xff000000).overlaidWith (juce::Colour (meterSegmentColour (segment)).withAlpha (split.partialOpacity));

                const auto actual = image.getPixelAt (x, y);
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 1; };
                if (! (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
                       && near (actual.getBlue(), expected.getBlue()) && actual.getAlpha() == 255))
                    ++wrong;
            }
        }
        EXPECT_EQ (wrong, 0) << c.width << " x " << c.height << " at amplitude " << c.amplitude;
    }
}

// The meter repaints only when its look changes: levels with the same look must paint the same
// pixels.
TEST (LevelMeter, LevelsWithTheSameLookPaintAlike)
{
    LevelMeter meter;
    meter.setBounds (0, 0, 30, 130);
    const auto paintAt = [&meter] (float fraction)
    {
        meter.level = fraction;
        return renderComponent (meter);
    };
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    int sameLooks = 0, differentLooks = 0;
    for (float fraction = 0.0f; fraction < 1.0f; fraction += 0.00731f)
    {
        for (float step : { 1.0e-5f, 1.0e-3f, 0.01f })
        {
            const float other = std::min (1.0f, fraction + step);
            const bool sameLook = meter.lookFor (fraction) == meter.lookFor (other);
            const bool same = samePixels (paintAt (fraction), paintAt (other));
            // Equal looks must paint alike (a skipped repaint would leave the meter wrong); a
            // different look nearly always paints differently (a segment lit at full opacity
            // paints as the whole segment does: that repaint is only redundant).
            if (sameLook)
            {
                EXPECT_TRUE (same) << fraction << " and " << other;
            }
            (sameLook ? sameLooks : differentLooks) += same == sameLook ? 1 : 0;
        }
    }
    EXPECT_GT (sameLooks, 50);        // both outcomes were met
    EXPECT_GT (differentLooks, 50);

    EXPECT_TRUE (meter.lookFor (1.0f) == meter.lookFor (1.0f));
    EXPECT_FALSE (meter.lookFor (0.0f) == meter.lookFor (1.0f));
}

namespace
{
    float fractionAtDb (float db) { return (db + 42.0f) / 42.0f; }
    float amplitudeAtDb (float db) { return std::pow (10.0f, db / 20.0f); }
}

// A meter repaints when the level has moved by a tenth of a dB or more, or has reached silence or
// full scale; smaller moves (a level follower's ripple on a steady input) leave it as it is.
TEST (LevelMeter, RepaintsForMovesOfATenthOfADecibelAndForSilenceAndFullScale)
{
    struct Case
    {
        const char* what;
        float shownDb, newDb;
        bool repaints;
    };
    const Case cases[] = {
        { "same level", -20.0f, -20.0f, false },
        { "ripple up", -20.0f, -19.96f, false },
        { "ripple down", -20.0f, -20.04f, false },
        { "a tenth of a dB up", -20.0f, -19.89f, true },
        { "a tenth of a dB down", -20.0f, -20.11f, true },
        { "a whole segment", -20.0f, -18.25f, true },
        { "ripple across a segment boundary", -21.02f, -20.98f, false },
        { "a tenth of a dB across a segment boundary", -21.05f, -20.93f, true },
        { "the last step into silence", -41.95f, -42.0f, true },
        { "a faint top segment appears", -42.0f, -41.95f, false },
        { "the last step to full scale", -0.04f, 0.0f, true },
        { "just below full scale", 0.0f, -0.04f, false },
        { "from full scale to silence", 0.0f, -42.0f, true },
    };

    LevelMeter meter;
    for (const auto& c : cases)
        EXPECT_EQ (meter.showsDifferently (fractionAtDb (c.shownDb), fractionAtDb (c.newDb)), c.repaints) << c.what;
}

// Fed through setLevel, the level the meter shows never lags the input by a tenth of a dB or more
// (however slowly it creeps), a steady input's ripple repaints nothing after the first pass, and an
// input that stops ends on an empty meter.
TEST (LevelMeter, ShownLevelFollowsTheInputWithinATenthOfADecibel)
{
    LevelMeter meter;
    meter.setBounds (0, 0, 30, 130);

    int repaints = 0;
    const auto feed = [&] (float db)
    {
        const float shownBefore = meter.getShownLevel();
        meter.setLevel (amplitudeAtDb (db));
        repaints += meter.getShownLevel() != shownBefore ? 1 : 0;
        EXPECT_LT (std::abs (meter.getLevel() - meter.getShownLevel()) * 42.0f, 0.1f) << db;
    };

    for (float db = -30.0f; db < -20.0f; db += 0.02f)    // creeping up 0.02 dB a pass
        feed (db);
    EXPECT_GE (repaints, 80);

    repaints = 0;
    for (int pass = 0; pass < 200; ++pass)               // a steady tone's ripple
        feed (-6.0f + 0.03f * std::sin ((float) pass * 2.1f));
    EXPECT_LE (repaints, 1);

    for (float db = -6.0f; db > -60.0f; db -= 2.0f)      // the input stops: the follower decays
        feed (db);
    feed (-200.0f);
    EXPECT_EQ (meter.getShownLevel(), 0.0f);
    EXPECT_EQ (meter.getLevel(), 0.0f);
}
