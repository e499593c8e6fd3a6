#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <pthread.h>

#include "app/BrivelRecorderApplication.h"
#include "util/QuitSignals.h"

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

// The application's own start-up (not a copy of its lines): afterwards the window draws with the
// application's look-and-feel, whose plain font is the embedded DejaVu Sans, and the window is
// open under the product's title.
TEST (Resources, StartingTheApplicationDrawsWithTheEmbeddedFont)
{
    const auto* frameworksOwn = &juce::Desktop::getInstance().getDefaultLookAndFeel();

    // As the program's main does before anything starts: the quit signals go to the thread that
    // waits for them, not to this one.
    sigset_t earlierMask;
    pthread_sigmask (SIG_SETMASK, nullptr, &earlierMask);
    blockQuitSignals();

    BrivelRecorderApplication application;
    application.initialise ({});

    auto& lookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    EXPECT_NE (&lookAndFeel, frameworksOwn) << "the window draws with the framework's look-and-feel";
    const auto typeface = lookAndFeel.getTypefaceForFont (juce::Font (15.0f));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DejaVu Sans");
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (15.0f)), typeface) << "a plain font is not the one typeface set for it";

    bool windowOpen = false;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        windowOpen = windowOpen || juce::TopLevelWindow::getTopLevelWindow (i)->getName() == BrivelRecorderApplication::windowTitle();
    EXPECT_TRUE (windowOpen);

    application.shutdown();
    pthread_sigmask (SIG_SETMASK, &earlierMask, nullptr);
}

TEST (Resources, WindowTitleNamesProductVersionAndMaker)
{
    EXPECT_EQ (BrivelRecorderApplication::windowTitle(), "Brivel Recorder 1.0 (Halvane)");
}
