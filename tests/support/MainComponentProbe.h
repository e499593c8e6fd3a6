#pragma once

#include "main/MainComponent.h"

// The tests' hands on the window: its controls under their own names, and the actions a click or
// the status timer would run.
class MainComponentProbe
{
public:
    explicit MainComponentProbe (MainComponent& component)
        : c (component),
          deviceAsioCombo (c.deviceAsioCombo),
          SRcombo (c.SRcombo),
          bitsCombo (c.bitsCombo),
          prefixTB (c.prefixTB),
          folderTB (c.folderTB),
          recordButton (c.recordButton),
          stopButton (c.stopButton),
          saveSettingsButton (c.saveSettingsButton),
          changeFolderButton (c.changeFolderButton),
          webSiteButton (c.webSiteButton),
          donateButton (c.donateButton),
          checkALL (c.checkALL),
          channelToggles (c.channelToggles),
          meters (c.meters),
          infoPanel (c.infoPanel),
          counter (c.counter),
          haltOverlay (c.haltOverlay),
          channelViewport (c.channelViewport),
          channelPanel (c.channelPanel),
          mainPanel (c.mainPanel),
          recordStartMs (c.recordStartMs),
          selectDeviceLabel (c.selectDeviceLabel),
          selectAllLabel (c.selectAllLabel),
          channelListLabel (c.channelListLabel),
          SRlabel (c.SRlabel),
          bitsLabel (c.bitsLabel),
          prefixLabel (c.prefixLabel),
          pathLabel (c.pathLabel),
          prefixPanel (c.prefixPanel),
          pathPanel (c.pathPanel),
          folderPanel (c.folderPanel),
          folderViewport (c.folderViewport),
          mainViewport (c.mainViewport)
    {
    }

    void buttonClicked (juce::Button* button) { c.buttonClicked (button); }
    void timerCallback() { c.timerCallback(); }
    void stopRecording (bool inBackground) { c.stopRecording (inBackground); }
    void stopTimer() { c.stopTimer(); }
    bool devicesBusy() const { return c.deviceWorker.isBusy(); }
    bool isTimerRunning() const { return c.isTimerRunning(); }
    int getTimerInterval() const { return c.getTimerInterval(); }
    const juce::File& recordFolder() const { return c.recordFolder; }
    int numInputChannels() const { return c.numInputChannels; }
    const juce::Array<int>& selectedChannels() const { return c.selectedChannels; }

    MainComponent& c;
    juce::ComboBox& deviceAsioCombo;
    juce::ComboBox& SRcombo;
    juce::ComboBox& bitsCombo;
    juce::TextEditor& prefixTB;
    juce::TextEditor& folderTB;
    juce::TextButton& recordButton;
    juce::TextButton& stopButton;
    juce::TextButton& saveSettingsButton;
    juce::TextButton& changeFolderButton;
    juce::ImageButton& webSiteButton;
    juce::ImageButton& donateButton;
    std::unique_ptr<CheckBox>& checkALL;
    juce::OwnedArray<CheckBox>& channelToggles;
    juce::OwnedArray<vuMeter2>& meters;
    infoComponent& infoPanel;
    CounterComponent& counter;
    HaltOverlay& haltOverlay;
    juce::Viewport& channelViewport;
    backgroundComponent& channelPanel;
    backgroundComponent& mainPanel;
    juce::uint32& recordStartMs;
    juce::Label& selectDeviceLabel;
    juce::Label& selectAllLabel;
    juce::Label& channelListLabel;
    juce::Label& SRlabel;
    juce::Label& bitsLabel;
    juce::Label& prefixLabel;
    juce::Label& pathLabel;
    backgroundComponent& prefixPanel;
    backgroundComponent& pathPanel;
    backgroundComponent& folderPanel;
    juce::Viewport& folderViewport;
    juce::Viewport& mainViewport;
};
