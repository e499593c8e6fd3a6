#include <gtest/gtest.h>

#include "components/ClosingOverlay.h"
#include "support/ComponentRender.h"

TEST (ClosingOverlay, DimsEverythingWithGreyBoxAtTheMiddleQuarterAndWhiteText)
{
    ClosingOverlay overlay;
    overlay.setBounds (0, 0, 800, 550);
    EXPECT_FALSE (overlay.isOpaque());
    bool interceptsClicks = false, interceptsChildClicks = false;
    overlay.getInterceptsMouseClicks (interceptsClicks, interceptsChildClicks);
    EXPECT_TRUE (interceptsClicks);

    const auto image = renderOver (overlay, juce::Colours::white);
    const auto dimmed = image.getPixelAt (100, 100);
    EXPECT_NEAR (dimmed.getRed(), 128, 2);

    // The grey box spans (200, 137) to (600, 412).
    for (auto p : { juce::Point<int> (215, 140), juce::Point<int> (590, 405), juce::Point<int> (400, 150), juce::Point<int> (205, 300) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colour (0xff555555)) << p.x << "," << p.y;
    for (auto p : { juce::Point<int> (198, 300), juce::Point<int> (602, 300), juce::Point<int> (400, 135), juce::Point<int> (400, 414) })
        EXPECT_NEAR (image.getPixelAt (p.x, p.y).getRed(), 128, 2) << p.x << "," << p.y;

    // Two lines of white text centred on (400, 275).
    int whiteAbove = 0, whiteBelow = 0, whiteLeft = 0, whiteRight = 0;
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

#include "support/WindowFixture.h"

TEST (ClosingOverlay, CoversTheWholeScreenWhileATakeIsBeingClosed)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 2 });
    f.pumpConstant (2048, 0.3f);
    f.timerPasses (50);
    r.buttonClicked (&r.recordButton);
    r.stopRecording (true);
    r.c.setSize (1000, 600);   // resizing while it shows keeps it covering everything

    const auto image = renderComponent (r.c);
    EXPECT_EQ (r.closingOverlay.getBounds(), r.c.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (260, 160), juce::Colour (0xff555555));     // the grey box, middle quarter
    EXPECT_EQ (image.getPixelAt (740, 440), juce::Colour (0xff555555));
    const auto dimmedBackground = image.getPixelAt (5, 5);                   // 0xff555555 under the dim
    EXPECT_NEAR (dimmedBackground.getRed(), 0x55 / 2, 2);

    if (const char* folder = std::getenv ("BRIVEL_SCREENSHOTS"))
    {
        r.c.setSize (800, 550);
        juce::FileOutputStream out (juce::File (folder).getChildFile ("overlay.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (renderComponent (r.c), out);
    }

    EXPECT_TRUE (f.waitForRelease());
}

// While files are being closed the overlay holds the keyboard: it takes the focus when shown, and
// Tab, Space and Return end with it, so none reaches a control under it (they could start a take
// or open a web page). Focus itself needs a window on the display, which these tests do not open;
// the overlay's side of it is checked here.
TEST (ClosingOverlay, KeepsTheKeysFromTheControlsUnderIt)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0 });

    r.stopRecording (true);   // nothing was running: the overlay shows until the engine answers
    ASSERT_TRUE (r.closingOverlay.isVisible());
    EXPECT_TRUE (r.closingOverlay.getWantsKeyboardFocus());
    EXPECT_TRUE (r.closingOverlay.isKeyboardFocusContainer());
    EXPECT_EQ (r.closingOverlay.createKeyboardFocusTraverser()->getNextComponent (&r.closingOverlay), nullptr);

    for (const auto& key : { juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::spaceKey),
                             juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0) })
        EXPECT_TRUE (r.closingOverlay.keyPressed (key)) << key.getTextDescription();

    EXPECT_FALSE (f.engine.isRecording());
    EXPECT_TRUE (f.log->shown.empty());
    EXPECT_TRUE (f.waitForRelease());
}
