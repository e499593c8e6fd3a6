/*
 * Checks how a CheckBox paints and when a mouse release flips it. The two painting tests render a
 * 40 by 30 box over solid blue and read single pixels back, so colour, fading, gaps and caption
 * are judged from the image. The click test hands a made-up release event straight to the box and
 * then compares its click count and toggle state.
 */
#include <gtest/gtest.h>

#include "components/CheckBox.h"
#include "support/ComponentRender.h"

namespace
{
    // The press position is fixed at the middle of a 40 by 30 box, so a release point elsewhere
    // stands for a drag that began inside it.
    juce::MouseEvent releaseEvent (CheckBox& box, juce::ModifierKeys::Flags button, juce::Point<float> at, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (button),
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &box, &box, now, { 20.0f, 15.0f }, now, 1, dragged);
    }

    // The faded colours expected below are blended with this blue, so changing it means working
    // them out again.
    const juce::Colour background (0xff0000ff);
}

TEST (CheckBox, DrawsRedOrWhiteBlockWithGapsAndFadesWhenDisabled)
{
    struct Case
    {
        bool on, enabled, parentEnabled;
        juce::uint32 expected;   // the block's colour over the blue background
    };
    // Alpha 0x99 is 153/255 = 0.6, so 0.4 of the blue shows through: 0.4 * 255 = 102 = 0x66 under
    // red.
    const Case cases[] = {
        { true, true, true, 0xffff0000 },
        { false, true, true, 0xffffffff },
        { true, false, true, 0xff990066 },    // 0x99ff0000 over blue
        { false, false, true, 0xff9999ff },   // 0x99ffffff over blue
        { true, true, false, 0xff990066 },    // disabled through its parent
    };

    for (const auto& c : cases)
    {
        juce::Component parent;
        CheckBox box ("cb0");
        parent.setBounds (0, 0, 40, 30);
        parent.addAndMakeVisible (box);
        box.setBounds (0, 0, 40, 30);
        box.setToggleState (c.on, juce::dontSendNotification);
        box.setEnabled (c.enabled);
        // A component counts as enabled only while its parent is too, so the last case fades with
        // its own flag still true.
        parent.setEnabled (c.parentEnabled);

        const auto image = renderOver (box, background);
        const auto block = image.getPixelAt (6, 2);
        EXPECT_NEAR (block.getRed(), juce::Colour (c.expected).getRed(), 2);
        EXPECT_NEAR (block.getGreen(), juce::Colour (c.expected).getGreen(), 2);
        EXPECT_NEAR (block.getBlue(), juce::Colour (c.expected).getBlue(), 2);

        for (int x : { 0, 3, 36, 39 })   // the 4-pixel gaps left and right
            EXPECT_EQ (image.getPixelAt (x, 15), background) << "x " << x;
        // Columns 4 and 35 are the block's outermost, which pins each gap to exactly 4 pixels.
        EXPECT_NE (image.getPixelAt (4, 15), background);
        EXPECT_NE (image.getPixelAt (35, 15), background);
    }
}

TEST (CheckBox, CaptionIsBlackCentredAndSizedByHeight)
{
    // The three values fit three quarters of the height, capped at 15: 16 gives 12, while 30 would
    // give 22.5.
    EXPECT_FLOAT_EQ (CheckBox::captionHeightFor (30), 15.0f);
    EXPECT_FLOAT_EQ (CheckBox::captionHeightFor (20), 15.0f);
    EXPECT_FLOAT_EQ (CheckBox::captionHeightFor (16), 12.0f);

    CheckBox box ("cb7");
    box.setBounds (0, 0, 40, 30);
    box.caption = "8";
    box.setEnabled (false);
    const auto image = renderOver (box, background);

    int darkLeft = 0, darkRight = 0, darkestRed = 255;
    for (int y = 0; y < 30; ++y)
        for (int x = 4; x < 36; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The faded block has a red of about 153, so only caption pixels fall below 60. The
            // gaps are left out of the scan because blue has a red of 0 and would count as dark.
            if (p.getRed() < 60)
            {
                (x < 20 ? darkLeft : darkRight)++;
                darkestRed = juce::jmin (darkestRed, (int) p.getRed());
            }
        }

    EXPECT_GT (darkLeft, 3);
    EXPECT_GT (darkRight, 3);
    EXPECT_LT (darkestRed, 20);   // the caption stays fully black on a faded box
}

TEST (CheckBox, FlipsOnLeftReleaseOnlyWhenEnabled)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys::Flags button;
        juce::Point<float> at;
        bool dragged, enabled;
        int expectedClicks;
    };
    const Case cases[] = {
        { "left release", juce::ModifierKeys::leftButtonModifier, { 20, 15 }, false, true, 1 },
        { "left release after dragging off", juce::ModifierKeys::leftButtonModifier, { -50, 80 }, true, true, 1 },
        { "right release", juce::ModifierKeys::rightButtonModifier, { 20, 15 }, false, true, 0 },
        { "disabled box", juce::ModifierKeys::leftButtonModifier, { 20, 15 }, false, false, 0 },
    };

    for (const auto& c : cases)
    {
        CheckBox box ("cb0");
        box.setBounds (0, 0, 40, 30);
        box.setEnabled (c.enabled);
        int clicks = 0;
        box.onClick = [&clicks] { ++clicks; };

        // No press comes first and no messages are run, so the release alone must flip the box and
        // call onClick before returning.
        box.mouseUp (releaseEvent (box, c.button, c.at, c.dragged));

        EXPECT_EQ (clicks, c.expectedClicks) << c.name;
        EXPECT_EQ (box.getToggleState(), c.expectedClicks == 1) << c.name;
    }
}
