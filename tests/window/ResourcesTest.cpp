/*
 * Checks that the images and the font built into the program decode as the window needs them, and
 * that the title text is put together as expected. Sizes, alpha channels and single pixels are
 * compared, so a swapped or re-exported picture fails even when it still decodes.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/BrivelRecorderApplication.h"

TEST (Resources, ImagesDecodeAtTheirSizesAndFormats)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_halvane_png, BinaryData::logo_halvane_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 60);
    EXPECT_EQ (logo.getHeight(), 49);
    EXPECT_FALSE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0), juce::Colour (0xff000000));   // white mark on black

    const auto donate = juce::ImageCache::getFromMemory (BinaryData::PaypalButton_png, BinaryData::PaypalButton_pngSize);
    ASSERT_TRUE (donate.isValid());
    EXPECT_EQ (donate.getWidth(), 192);
    EXPECT_EQ (donate.getHeight(), 42);
    EXPECT_TRUE (donate.hasAlphaChannel());
    EXPECT_EQ (donate.getPixelAt (0, 0).getAlpha(), 0);                // rounded corners
    EXPECT_GT (donate.getPixelAt (20, 21).getRed(), 200);             // orange face

    // Cached by address: the same image object comes back.
    const auto again = juce::ImageCache::getFromMemory (BinaryData::logo_halvane_png, BinaryData::logo_halvane_pngSize);
    // Compares the shared pixel data, since two Image objects are merely handles to it.
    EXPECT_EQ (again.getPixelData(), logo.getPixelData());
}

TEST (Resources, EmbeddedFontBecomesTheDefaultTypeface)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf, BinaryData::DejaVuSans_ttfSize);
    // Asserted, because the next line dereferences the pointer.
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DejaVu Sans");

    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setDefaultSansSerifTypeface (typeface);
    // A Font made from a height alone names the default sans-serif face, which the look-and-feel
    // must resolve to the embedded one.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (15.0f)), typeface);
}

TEST (Resources, WindowTitleNamesProductVersionAndMaker)
{
    EXPECT_EQ (BrivelRecorderApplication::windowTitle(), "Brivel Recorder 1.0 (Halvane)");
}
