#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <future>
#include <memory>

#include "components/ClosingOverlay.h"
#include "components/FilledPanel.h"
#include "components/HoverTooltips.h"
#include "engine/Recorder.h"
#include "engine/ThreadRole.h"
#include "window/ChannelStrip.h"
#include "window/DevicePicker.h"
#include "window/Prompts.h"
#include "window/StatusArea.h"
#include "window/TakeDestination.h"
#include "window/TakeEventLog.h"
#include "window/WindowLayout.h"
#include "present/RefreshRates.h"
#include "settings/SettingsStore.h"

// The recorder's one screen, as a view over the recording engine: it lays out its children (the
// device picker, the take destination, the channel strip, the status area), the take's buttons
// and the links, and wires them to the engine: it starts and stops takes and says what the engine
// reports. Everything here runs on the message thread.
class MainComponent final : public juce::Component,
                            private juce::Timer,
                            private engine::Recorder::Listener
{
public:
    // The device manager and the engine outlive the component; the component adds the engine to
    // the manager's callbacks and takes it off again when it goes.
    // A scan already under way (started before the window) may be handed over; otherwise the
    // component scans itself.
    MainComponent (juce::AudioDeviceManager& deviceManager, engine::Recorder& recorder, std::unique_ptr<Prompts> prompts,
                   std::shared_future<juce::StringArray> scan = {});
    ~MainComponent() override;

    // The window refuses to close while this is true.
    bool isRecording() const noexcept { return recorder.isRecording(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The window's size at start, which is also its smallest.
    static constexpr int defaultWidth = WindowLayout::defaultWidth;
    static constexpr int defaultHeight = WindowLayout::defaultHeight;

    // How often the status timer runs, and every how many of its passes each display refreshes.
    static constexpr int statusTimerMs = 1;
    static constexpr int meterPasses = RefreshRates::metersMs / statusTimerMs;
    static constexpr int counterPasses = RefreshRates::counterMs / statusTimerMs;
    static constexpr int diskPanelPasses = RefreshRates::diskPanelMs / statusTimerMs;

private:
    friend class MainComponentProbe;   // the tests' hands on the timer and the take

    void buildScreen();
    void applySavedSettings();
    void saveGlobalSettings();
    void deviceOpen (juce::AudioIODevice* device);
    void updateSelection();

    void startRecording();
    void stopRecording (bool inBackground);
    void setTakeControls (bool takeRunning);
    void takeHalted (const engine::TakeHalt& halt) override;
    void takeClosed (const engine::ClosedTake& closed) override;
    void timelineChanged (const engine::TimelineEvent& event) override { BRIVEL_ASSERT_MESSAGE_THREAD takeEvents.add (event); }

    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;
    engine::Recorder& recorder;
    std::unique_ptr<Prompts> prompts;
    SettingsStore settingsStore;

    // The last take: what the disk panel measures and how its end is reported.
    juce::File recordFolder = juce::File::getCurrentWorkingDirectory();
    int takeChannels = 0;
    int stopsPending = 0;         // stops whose files are still being closed
    bool haltReported = false;    // the last take's failure has been shown
    TakeEventLog takeEvents;      // told once the take's files are closed, never during it

    // Status timer
    int meterTicks = 0;
    int diskPanelTicks = 0;
    int counterTicks = 0;

    juce::Viewport mainViewport;
    FilledPanel mainPanel;
    DevicePicker devicePicker { deviceManager };
    TakeDestination destination;
    ChannelStrip channelStrip;
    StatusArea statusArea;
    juce::ImageButton donateButton, webSiteButton;
    juce::TextButton recordButton, stopButton, saveSettingsButton;
    HoverTooltips tooltipWindow { *this };   // the tooltip window, there while the pointer is over us
    ClosingOverlay closingOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
