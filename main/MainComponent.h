#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <future>
#include <memory>

#include "components/CheckBox.h"
#include "components/CounterComponent.h"
#include "components/ClosingOverlay.h"
#include "components/HoverTooltips.h"
#include "components/FilledPanel.h"
#include "components/DiskPanel.h"
#include "components/LevelMeter.h"
#include "engine/DeviceWorker.h"
#include "engine/Recorder.h"
#include "main/Prompts.h"
#include "settings/SettingsStore.h"

// The recorder's one screen: the device list, the channel strip with its meters, the take's
// controls and the status displays, as a view over the recording engine. Everything here runs on
// the message thread.
class MainComponent final : public juce::Component,
                            private juce::Button::Listener,
                            private juce::Timer,
                            private Recorder::Listener
{
public:
    // The device manager and the engine outlive the component; the component adds the engine to
    // the manager's callbacks and takes it off again when it goes.
    // A scan already under way (started before the window) may be handed over; otherwise the
    // component scans itself.
    MainComponent (juce::AudioDeviceManager& deviceManager, Recorder& recorder, std::unique_ptr<Prompts> prompts,
                   std::shared_future<juce::StringArray> scan = {});
    ~MainComponent() override;

    // The window refuses to close while this is true.
    bool isRecording() const noexcept { return recorder.isRecording(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The window's size at start, which is also its smallest.
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 550;

    // How often the status timer runs, and every how many of its passes each display refreshes.
    static constexpr int statusTimerMs = 1;
    static constexpr int meterPasses = 50;
    static constexpr int counterPasses = 20;
    static constexpr int diskPanelPasses = 500;

private:
    friend class MainComponentProbe;   // the tests' view of the controls

    // Screen (main/MainComponentScreen.cpp)
    void buildScreen();
    void layoutChannelArea();

    // Devices and channel strip (main/MainComponentDevices.cpp)
    void findDevices (std::shared_future<juce::StringArray> scan);
    void showDevices (const juce::StringArray& devices);
    void refreshAudioDevice (bool atStartup, bool keepRateList);
    struct DeviceRequest
    {
        juce::String text;            // "Type - Name" as listed; empty: no device
        int rate = 0;                 // 0: the device's choice
        bool keepRateList = false;
        bool rateListWasEnabled = false;
    };
    void openDevice (const DeviceRequest& request, int attempt);
    void deviceOpened (const DeviceRequest& request, int attempt, bool waited);
    void showOpenDevice (bool keepRateList);
    void sampleRateChanged();
    void updateSelection();
    void selectAllChannels();

    // Takes (main/MainComponentTakes.cpp)
    void startRecording();
    void stopRecording (bool inBackground);
    void setTakeControls (bool takeRunning);
    void takeHalted (const TakeHalt& halt) override;
    void takeClosed (const ClosedTake& closed) override;

    // Buttons, folder choice, settings (main/MainComponentButtons.cpp)
    void buttonClicked (juce::Button* button) override;
    void chooseFolder();
    void saveGlobalSettings();
    void applySavedSettings();

    // Status (main/MainComponentTimer.cpp)
    void timerCallback() override;
    void refreshCounter();

    //==============================================================================
    juce::AudioDeviceManager& deviceManager;
    Recorder& recorder;
    std::unique_ptr<Prompts> prompts;
    SettingsStore settingsStore;

    // The last take: what the counter and the disk panel show.
    juce::uint32 recordStartMs = juce::Time::getMillisecondCounter();
    juce::uint32 lastCounterMs = recordStartMs;
    juce::uint32 shownElapsedMs = ~0u;   // what the counter shows; nothing yet
    juce::File recordFolder = juce::File::getCurrentWorkingDirectory();
    int takeChannels = 0;
    int stopsPending = 0;         // stops whose files are still being closed
    bool haltReported = false;    // the last take's failure has been shown

    // Status timer
    int meterTicks = 0;
    int infoTicks = 0;
    int counterTicks = 0;

    // Device and channel strip. Devices are listed and opened on the worker's thread; until its
    // job is done, nothing here touches the device manager.
    DeviceWorker deviceWorker;
    int savedDevicePosition = 0;      // the saved settings' choice, applied once the list is in
    juce::String savedDeviceName;
    int numInputChannels = 0;
    juce::Array<int> selectedChannels;
    juce::OwnedArray<CheckBox> channelToggles;
    juce::OwnedArray<LevelMeter> meters;

    // Screen
    juce::ComboBox deviceList;
    juce::ComboBox sampleRateList;
    juce::ComboBox bitDepthList;
    juce::Label selectDeviceLabel, selectAllLabel, channelListLabel, sampleRateLabel, bitsLabel, prefixLabel, pathLabel;
    FilledPanel channelPanel, prefixPanel, pathPanel, folderPanel, mainPanel;
    juce::Viewport channelViewport, folderViewport, mainViewport;
    juce::ImageButton donateButton, webSiteButton;
    juce::TextButton recordButton, stopButton, changeFolderButton, saveSettingsButton;
    juce::TextEditor prefixEditor;
    juce::TextEditor folderEditor;
    std::unique_ptr<CheckBox> selectAllBox = std::make_unique<CheckBox> ("checkALL");
    DiskPanel diskPanel;
    CounterComponent counter;
    HoverTooltips tooltipWindow { *this };   // the tooltip window, there while the pointer is over us
    ClosingOverlay closingOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
