#pragma once

#include "main/MainComponent.h"

// The tests' hands on the window: its controls under their own names, and the actions a click or
// the status timer would run.
class MainComponentProbe
{
public:
    explicit MainComponentProbe (MainComponent& component)
        : c (component),
          deviceList (c.deviceList),
          sampleRateList (c.sampleRateList),
          bitDepthList (c.bitDepthList),
          prefixEditor (c.prefixEditor),
          folderEditor (c.folderEditor),
          recordButton (c.recordButton),
          stopButton (c.stopButton),
          saveSettingsButton (c.saveSettingsButton),
          changeFolderButton (c.changeFolderButton),
          webSiteButton (c.webSiteButton),
          donateButton (c.donateButton),
          selectAllBox (c.selectAllBox),
          channelToggles (c.channelToggles),
          meters (c.meters),
          diskPanel (c.diskPanel),
          counter (c.counter),
          closingOverlay (c.closingOverlay),
          channelViewport (c.channelViewport),
          channelPanel (c.channelPanel),
          mainPanel (c.mainPanel),
          recordStartMs (c.recordStartMs),
          selectDeviceLabel (c.selectDeviceLabel),
          selectAllLabel (c.selectAllLabel),
          channelListLabel (c.channelListLabel),
          sampleRateLabel (c.sampleRateLabel),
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
    juce::ComboBox& deviceList;
    juce::ComboBox& sampleRateList;
    juce::ComboBox& bitDepthList;
    juce::TextEditor& prefixEditor;
    juce::TextEditor& folderEditor;
    juce::TextButton& recordButton;
    juce::TextButton& stopButton;
    juce::TextButton& saveSettingsButton;
    juce::TextButton& changeFolderButton;
    juce::ImageButton& webSiteButton;
    juce::ImageButton& donateButton;
    std::unique_ptr<CheckBox>& selectAllBox;
    juce::OwnedArray<CheckBox>& channelToggles;
    juce::OwnedArray<LevelMeter>& meters;
    DiskPanel& diskPanel;
    CounterComponent& counter;
    ClosingOverlay& closingOverlay;
    juce::Viewport& channelViewport;
    FilledPanel& channelPanel;
    FilledPanel& mainPanel;
    juce::uint32& recordStartMs;
    juce::Label& selectDeviceLabel;
    juce::Label& selectAllLabel;
    juce::Label& channelListLabel;
    juce::Label& sampleRateLabel;
    juce::Label& bitsLabel;
    juce::Label& prefixLabel;
    juce::Label& pathLabel;
    FilledPanel& prefixPanel;
    FilledPanel& pathPanel;
    FilledPanel& folderPanel;
    juce::Viewport& folderViewport;
    juce::Viewport& mainViewport;
};
