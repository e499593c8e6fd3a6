/*
 * Pins down where the window's controls stand at the start size, how they follow a wider or taller
 * window, and which texts, colours and limits they carry. Positions are compared in the
 * coordinates of the main component, so the nesting of panels and viewports does not matter.
 * Typing is simulated key by key, because text set from code would bypass the filter under test.
 */
#include <gtest/gtest.h>

#include "support/WindowFixture.h"

namespace
{
    // Sends each character as a key press without key code or modifiers, so it takes the editor's
    // own input path, with its filter, length limit and read-only state.
    void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        for (auto c : text)
            editor.keyPressed (juce::KeyPress (0, {}, c));
    }

    // Bounds relative to the main component (what the user sees).
    juce::Rectangle<int> onScreen (MainComponent& r, juce::Component& c)
    {
        // getLocalArea converts through the parents in between but does not clip. The path panel
        // can thus end at x = 800 although the viewport around it ends at 790.
        return r.getLocalArea (&c, c.getLocalBounds());
    }
}

TEST (ScreenLayout, PositionsAtTheStartSizeAndWhenWiderAndTaller)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);

    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> at800x550;
        juce::Point<int> moveWhenWider;     // per +200 pixels of width
        // Width gained per +200 pixels. Heights are expected to stay the same in both directions.
        int growWhenWider;
        juce::Point<int> moveWhenTaller;    // per +150 pixels of height
    };

    // An empty {} or a 0 means "does not move or grow". The logo, for example, goes from x = 730
    // to 930 at width 1000, while the folder row stays at x = 10 and widens from 780 to 980.
    const Case cases[] = {
        { "device", &r.deviceList, { 10, 40, 200, 20 }, {}, 0, {} },
        { "rate", &r.sampleRateList, { 220, 40, 100, 20 }, {}, 0, {} },
        { "rate label", &r.sampleRateLabel, { 220, 20, 100, 20 }, {}, 0, {} },
        { "bits", &r.bitDepthList, { 330, 40, 100, 20 }, {}, 0, {} },
        { "save", &r.saveSettingsButton, { 440, 40, 150, 20 }, {}, 0, {} },
        { "logo", &r.webSiteButton, { 730, 10, 60, 49 }, { 200, 0 }, 0, {} },
        { "folder row", &r.folderViewport, { 10, 70, 780, 30 }, {}, 200, {} },
        { "prefix editor", &r.prefixEditor, { 60, 75, 140, 20 }, {}, 0, {} },
        { "path panel", &r.pathPanel, { 220, 70, 580, 30 }, {}, 200, {} },
        { "path editor", &r.folderEditor, { 260, 75, 410, 20 }, {}, 0, {} },
        { "change folder", &r.changeFolderButton, { 675, 75, 100, 20 }, {}, 0, {} },
        { "record", &r.recordButton, { 10, 120, 95, 30 }, {}, 0, {} },
        { "stop", &r.stopButton, { 115, 120, 95, 30 }, {}, 0, {} },
        { "counter", &r.counter, { 220, 120, 140, 30 }, {}, 0, {} },
        { "donate", &r.donateButton, { 700, 120, 100, 20 }, { 200, 0 }, 0, {} },
        { "channel label", &r.channelListLabel, { 10, 180, 100, 30 }, {}, 0, {} },
        { "channel area", &r.channelViewport, { 10, 210, 780, 180 }, {}, 200, {} },
        { "select all", &r.selectAllLabel, { 700, 395, 60, 20 }, { 200, 0 }, 0, {} },
        { "select all box", &r.selectAllBox, { 760, 395, 30, 20 }, { 200, 0 }, 0, {} },
        { "info panel", &r.diskPanel, { 10, 490, 780, 50 }, {}, 200, { 0, 150 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (onScreen (r.c, *c.component), c.at800x550) << c.name;

    r.c.setSize (1000, 550);
    for (const auto& c : cases)
    {
        // Adding a Point moves the rectangle without resizing it; the growth is applied
        // separately, which keeps the left edge in place.
        auto expected = c.at800x550 + c.moveWhenWider;
        expected.setWidth (expected.getWidth() + c.growWhenWider);
        EXPECT_EQ (onScreen (r.c, *c.component), expected) << c.name << " wider";
    }

    // Goes back to width 800, so height is the one difference from the start and the layout must
    // also recover from having been wider.
    r.c.setSize (800, 700);
    for (const auto& c : cases)
        EXPECT_EQ (onScreen (r.c, *c.component), c.at800x550 + c.moveWhenTaller) << c.name << " taller";
}

TEST (ScreenLayout, ControlsCarryTheirTextsColoursAndLimits)
{
    WindowFixture f;
    auto& r = *f.ui;

    EXPECT_EQ (r.c.getWidth(), 800);
    EXPECT_EQ (r.c.getHeight(), 550);
    EXPECT_EQ (r.prefixEditor.getText(), "Track");
    EXPECT_EQ (r.folderEditor.getText(), WindowFixture::recordingsFolder().getFullPathName());
    EXPECT_TRUE (WindowFixture::recordingsFolder().isDirectory());
    EXPECT_TRUE (r.folderEditor.isReadOnly());
    // The ids in this list are the bit depths themselves, whereas getItemText in the next line
    // takes an index from 0.
    EXPECT_EQ (r.bitDepthList.getSelectedId(), 16);
    EXPECT_EQ (r.bitDepthList.getItemText (1), "24 bit");
    EXPECT_EQ (r.recordButton.getName(), "Record");
    EXPECT_EQ (r.stopButton.getButtonText(), "Stop");
    EXPECT_EQ (r.webSiteButton.getTooltip(), "Go to WebSite");
    EXPECT_EQ (r.donateButton.getTooltip(), "Click to donate");
    EXPECT_EQ (r.prefixLabel.getTooltip(), "Set recording sub-Folder");
    EXPECT_EQ (r.channelPanel.fillColour, juce::Colour (0xff182947));
    EXPECT_EQ (r.prefixPanel.fillColour, juce::Colour (0xff003366));
    EXPECT_EQ (r.diskPanel.backgroundColour, juce::Colour (0xff90906a));
    EXPECT_EQ (r.counter.backgroundColour, juce::Colour (0xff636262));
    EXPECT_EQ (r.selectAllLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffff00));
    EXPECT_EQ (r.changeFolderButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffff00));
    EXPECT_EQ (r.selectAllBox.getName(), "checkALL");
    EXPECT_EQ (r.mainViewport.getViewedComponent(), &r.mainPanel);
    EXPECT_EQ (r.folderViewport.getViewedComponent(), &r.folderPanel);
    // The overlay belongs to the main component directly and not to a scrolled panel.
    EXPECT_EQ (r.closingOverlay.getParentComponent(), &r.c);
    EXPECT_FALSE (r.closingOverlay.isVisible());

    // Typing into the prefix keeps letters, digits, '-' and '_', up to 20 characters.
    r.prefixEditor.setText ({}, false);
    // The last two bytes are one accented letter in UTF-8. It is dropped along with the blank,
    // slash, dot and backslash, which leaves 9 characters.
    typeInto (r.prefixEditor, juce::CharPointer_UTF8 ("Ab 1/2.x-y_z\\\xc3\xa9"));
    EXPECT_EQ (r.prefixEditor.getText(), "Ab12x-y_z");
    typeInto (r.prefixEditor, "0123456789012345678901234");
    // 9 characters were there, so the first 11 of the 25 typed digits fit and the rest are
    // refused.
    EXPECT_EQ (r.prefixEditor.getText(), "Ab12x-y_z01234567890");

    // The path field ignores typing.
    const auto path = r.folderEditor.getText();
    typeInto (r.folderEditor, "typed");
    EXPECT_EQ (r.folderEditor.getText(), path);
}
