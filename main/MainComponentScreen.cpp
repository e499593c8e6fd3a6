// The main screen: its controls, panels and layout.
#include "main/MainComponent.h"

#include <BinaryData.h>
#include <BuildSettings.h>

#include "settings/SettingsValues.h"

namespace
{
    // Builds the controls once and places them again at each change of size. Nearly everything
    // sits in mainPanel, shown through mainViewport, with the channel strip and the folder row in
    // viewports of their own. buildScreen sets texts, defaults and handlers but no positions;
    // those come from resized, which leaves the strip to layoutChannelArea so that it can also be
    // laid out alone when a device brings a new number of channels. Controls that depend on a
    // device start disabled or not yet added, and the device code brings them in.
    void setButtonImages (juce::ImageButton& button, const juce::Image& image,
                          juce::Colour normal, juce::Colour over, juce::Colour down)
    {
        // One image serves all three states, so only the overlay colour can tell them apart. The
        // final 0 is the alpha threshold for hits: transparent parts of the image take clicks too.
        button.setImages (false, true, true,
                          image, 1.0f, normal,
                          image, 1.0f, over,
                          image, 1.0f, down,
                          0.0f);
    }
}

// Has to run before applySavedSettings, which writes the saved values over the defaults set here,
// and before the first sizing, which calls resized.
void MainComponent::buildScreen()
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_halvane_png, BinaryData::logo_halvane_pngSize);
    setButtonImages (webSiteButton, logo, juce::Colour (0x00000000), juce::Colour (0x00ffff00), juce::Colour (0x00ffff00));
    webSiteButton.setTooltip ("Go to WebSite");
    webSiteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    webSiteButton.onClick = [] { juce::URL (BuildSettings::webSiteUrl).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (webSiteButton);

    selectDeviceLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold));
    selectDeviceLabel.setText ("Select device:", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (selectDeviceLabel);

    saveSettingsButton.setButtonText ("Save global settings");
    saveSettingsButton.addListener (this);
    mainPanel.addAndMakeVisible (saveSettingsButton);

    // Fires for the user's choice and also for the asynchronous notice sent when
    // refreshAudioDevice clears the list; sampleRateChanged sorts the two out.
    sampleRateList.onChange = [this] { sampleRateChanged(); };
    sampleRateList.setEnabled (false);
    mainPanel.addAndMakeVisible (sampleRateList);

    // The ids are the bit depths themselves, so the saved setting reads "16" or "24" and can be
    // selected again directly.
    bitDepthList.addItem ("16 bit", 16);
    bitDepthList.addItem ("24 bit", 24);
    bitDepthList.setSelectedId (16, juce::dontSendNotification);
    bitDepthList.setEnabled (false);
    mainPanel.addAndMakeVisible (bitDepthList);

    channelListLabel.setText ("Channel list", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (channelListLabel);
    sampleRateLabel.setText ("SampleRate", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (sampleRateLabel);
    bitsLabel.setText ("Resolution", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (bitsLabel);

    // Neither at startup nor keeping the rates: another device has its own list, so the old one is
    // cleared and filled anew.
    deviceList.onChange = [this] { refreshAudioDevice (false, false); };
    mainPanel.addAndMakeVisible (deviceList);

    // False here and for the other viewports means the viewport doesn't delete its content, which
    // is a member of this component.
    mainViewport.setViewedComponent (&mainPanel, false);

    const auto donate = juce::ImageCache::getFromMemory (BinaryData::PaypalButton_png, BinaryData::PaypalButton_pngSize);
    // The yellow overlay gets stronger with the state: alpha 0 at rest, 0x4c (about 30%) under the
    // pointer and 0x80 (about 50%) when pressed.
    setButtonImages (donateButton, donate, juce::Colour (0x00000000), juce::Colour (0x4cffff00), juce::Colour (0x80ffff00));
    donateButton.setTooltip ("Click to donate");
    donateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    donateButton.onClick = [] { juce::URL (BuildSettings::donateUrl).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (donateButton);

    // Only prepared here; showOpenDevice adds the label and its box to the panel once a device is
    // open.
    selectAllLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffff00));
    selectAllLabel.setText ("Select all", juce::dontSendNotification);

    diskPanel.backgroundColour = juce::Colour::fromString ("ff90906a");
    mainPanel.addAndMakeVisible (diskPanel);
    counter.backgroundColour = juce::Colour::fromString ("ff636262");
    mainPanel.addAndMakeVisible (counter);

    recordButton.setButtonText ("Record");
    recordButton.setName ("Record");
    // updateSelection enables it as soon as a channel is ticked.
    recordButton.setEnabled (false);
    recordButton.addListener (this);
    mainPanel.addAndMakeVisible (recordButton);

    stopButton.setButtonText ("Stop");
    stopButton.setName ("Stop");
    stopButton.setEnabled (false);
    stopButton.addListener (this);
    mainPanel.addAndMakeVisible (stopButton);

    channelPanel.fillColour = juce::Colour::fromString ("ff182947");
    channelViewport.setViewedComponent (&channelPanel, false);
    mainPanel.addAndMakeVisible (channelViewport);

    prefixEditor.setFont (juce::Font (14.0f, juce::Font::plain));
    prefixEditor.setText ("Track", true);
    // The restrictions filter typed input but not setText, which is why applySavedSettings checks
    // a saved prefix itself.
    prefixEditor.setInputRestrictions (maxPrefixLength, prefixCharacters);
    prefixPanel.addAndMakeVisible (prefixEditor);

    prefixLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    prefixLabel.setTooltip ("Set recording sub-Folder");
    prefixLabel.setText ("Prefix", juce::dontSendNotification);
    prefixPanel.addAndMakeVisible (prefixLabel);
    prefixPanel.fillColour = juce::Colour::fromString ("ff003366");

    const auto defaultFolder = settingsStore.defaultRecordFolder;
    // The result is ignored, so the path appears in the field below whether or not the folder
    // could be made.
    if (defaultFolder.getFullPathName().isEmpty() || ! defaultFolder.exists())
        (void) defaultFolder.createDirectory();

    folderEditor.setFont (juce::Font (12.0f, juce::Font::plain));
    folderEditor.setText (defaultFolder.getFullPathName(), false);
    // The path can't be typed; it changes through the folder chooser or the saved settings.
    folderEditor.setReadOnly (true);
    // Shows a long path from its beginning.
    folderEditor.moveCaretToTop (false);
    pathPanel.addAndMakeVisible (folderEditor);

    changeFolderButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffff00));
    changeFolderButton.setButtonText ("Change folder");
    changeFolderButton.addListener (this);
    pathPanel.addAndMakeVisible (changeFolderButton);

    pathLabel.setText ("Path", juce::dontSendNotification);
    pathPanel.addAndMakeVisible (pathLabel);
    pathPanel.fillColour = juce::Colour::fromString ("ff003366");

    // The colour strings are ARGB; alpha 00 makes this fill fully transparent, unlike the ff of
    // the other panels.
    folderPanel.fillColour = juce::Colour::fromString ("00ffffff");
    folderPanel.addAndMakeVisible (prefixPanel);
    folderPanel.addAndMakeVisible (pathPanel);
    folderViewport.setViewedComponent (&folderPanel, false);
    mainPanel.addAndMakeVisible (folderViewport);

    addAndMakeVisible (mainViewport);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));
}

// The order matters: many positions are read from a control placed just before. The device list
// ends at x = 210, so the rates span 220 to 320, the bit depths 330 to 430 and the save button 440
// to 590. Moving one control shifts those derived from it.
void MainComponent::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    if (closingOverlay.isVisible())
    {
        closingOverlay.setBounds (closingOverlay.getX(), closingOverlay.getY(), W, H);
        closingOverlay.repaint();
    }

    mainViewport.setBounds (0, 0, W, H);
    mainPanel.setBounds (0, 0, W, H);
    selectDeviceLabel.setBounds (10, 20, 100, 20);
    deviceList.setBounds (10, 40, 200, 20);
    sampleRateList.setBounds (deviceList.getRight() + 10, 40, 100, 20);
    sampleRateLabel.setBounds (sampleRateList.getX(), sampleRateList.getY() - 20, 100, 20);
    bitDepthList.setBounds (sampleRateList.getRight() + 10, sampleRateList.getY(), 100, 20);
    bitsLabel.setBounds (bitDepthList.getX(), bitDepthList.getY() - 20, 100, 20);
    saveSettingsButton.setBounds (bitDepthList.getRight() + 10, bitDepthList.getY(), 150, 20);
    webSiteButton.setBounds (mainPanel.getWidth() - 70, 10, 60, 49);

    // The device list ends at y = 60, so this row spans 70 to 100 and the record button below
    // starts at 120. The channel area has fixed positions and does not follow if the row is moved.
    folderViewport.setBounds (deviceList.getX(), deviceList.getBottom() + 10, W - 20, 30);
    folderPanel.setBounds (0, 0, folderViewport.getWidth(), folderViewport.getHeight());
    prefixPanel.setBounds (0, 0, 200, folderViewport.getHeight());
    pathPanel.setBounds (prefixPanel.getRight() + 10, 0, folderViewport.getWidth() - 200, folderViewport.getHeight());
    prefixLabel.setBounds (0, 5, 50, 20);
    prefixEditor.setBounds (prefixLabel.getRight(), prefixLabel.getY(), 140, 20);
    // Bounds are relative to the parent: x = 40 in pathPanel, itself at 210 in the folder row,
    // which starts at 10, comes to 260 in mainPanel.
    folderEditor.setBounds (40, 5, 410, 20);
    pathLabel.setBounds (0, 5, 40, 20);
    changeFolderButton.setBounds (folderEditor.getRight() + 5, 5, 100, 20);

    recordButton.setBounds (folderViewport.getX(), folderViewport.getBottom() + 20, 95, 30);
    stopButton.setBounds (recordButton.getRight() + 10, recordButton.getY(), 95, 30);
    counter.setBounds (stopButton.getRight() + 10, stopButton.getY(), 140, 30);

    layoutChannelArea();

    donateButton.setBounds (W - 100, stopButton.getY(), 100, 20);
    // Tied to the bottom edge: at a height of 600 it spans y = 540 to 590.
    diskPanel.setBounds (10, H - 60, W - 20, 50);
}

// Called from resized and, after the toggles are created, from showOpenDevice, since a new device
// changes the panel's width without any change in the window's size.
void MainComponent::layoutChannelArea()
{
    const int W = getWidth();

    channelViewport.setBounds (10, 210, W - 20, 180);
    channelListLabel.setBounds (10, 180, 100, 30);
    // Counted back from the right so that the box ends level with the viewport: at W = 800 the
    // label spans 700 to 760 and the box 760 to 790.
    selectAllLabel.setBounds (channelViewport.getWidth() - 80, channelViewport.getBottom() + 5, 60, 20);
    selectAllBox->setBounds (selectAllLabel.getRight(), selectAllLabel.getY(), 30, 20);
    // At least as wide as the viewport, so the fill leaves no gap. At W = 800 the viewport is 780
    // wide: 8 channels need 320 and get 780, while 32 need 1280 and scroll.
    channelPanel.setBounds (0, 0, juce::jmax (channelViewport.getWidth(), 40 * channelToggles.size()), 180);
}
