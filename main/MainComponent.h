#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "components/CheckBox.h"
#include "components/CounterComponent.h"
#include "components/backgroundComponent.h"
#include "components/infoComponent.h"
#include "components/vuMeter2.h"
#include "main/CapturePlayer.h"

class TakeFileWriter;
#include "main/LevelFollower.h"
#include "main/Prompts.h"
#include "settings/SettingsStore.h"

// The recorder's one screen and its engine: owns the audio device, the controls, the
// per-channel strip, the take's writers and the status displays.
class MainComponent final : public juce::AudioAppComponent,
                            public juce::Button::Listener,
                            public juce::ComboBox::Listener,
                            public juce::Timer
{
public:
    // The app: the component's own device manager and the real message boxes.
    MainComponent();
    // Tests: an outside device manager (holding the test device type) and scripted prompts.
    MainComponent (juce::AudioDeviceManager& externalDeviceManager, std::unique_ptr<Prompts> prompts);
    ~MainComponent() override;

    // Screen (main/MainComponentScreen.cpp)
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buildScreen();
    void layoutChannelArea();

    // Devices and channel strip (main/MainComponentDevices.cpp)
    void fillDeviceList();
    void refreshAudioDevice (bool atStartup, bool keepRateList);
    void sampleRateChanged();
    void updateSelection();
    void selectAllChannels();

    // Input callback (main/MainComponentCapture.cpp)
    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Takes (main/MainComponentTakes.cpp)
    void startRecording();
    void stopRecording (bool inBackground);
    void releaseWriters (std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> list);

    // Buttons and folder choice (main/MainComponentButtons.cpp)
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void chooseFolder (const juce::String& currentPath);
    void saveGlobalSettings();

    // Start-up (main/MainComponentLifecycle.cpp)
    void applySavedSettings();

    // Status (main/MainComponentTimer.cpp)
    void timerCallback() override;
    void refreshCounter();

    class HaltOverlayClass final : public juce::Component
    {
    public:
        HaltOverlayClass();
        void paint (juce::Graphics& g) override;
    };

    // How often a take rewrites its WAV headers and syncs its files to the disk.
    static constexpr double headerFlushSeconds = 0.5;
    static constexpr int diskSyncIntervalMs = 2000;

    //==============================================================================
    std::unique_ptr<Prompts> prompts;
    SettingsStore settingsStore;
    std::vector<std::pair<juce::String, juce::String>> settingsPairs;

    // Capture and take state shared with the audio thread
    std::atomic<bool> isClosing { false };
    std::atomic<bool> isRecording { false };
    std::atomic<bool> diskWriteError { false };
    std::atomic<int> writersReleaseState { -1 };
    std::atomic<juce::int64> bytesRecorded { 0 };
    int sampleRate = 44100;
    int takeBits = 16;
    juce::uint32 recordStartMs = juce::Time::getMillisecondCounter();
    juce::uint32 lastCounterMs = juce::Time::getMillisecondCounter();
    juce::File recordFolder = juce::File::getCurrentWorkingDirectory();
    juce::String chosenFolderPath;

    // Background releases still running; the destructor waits for them.
    std::atomic<int> releasesRunning { 0 };

    // The base class's own player is attached from start-up until the first device refresh.
    bool basePlayerAttached = false;
    const bool ownsDeviceManager;

    // Status timer
    int meterTicks = 0;
    int infoTicks = 0;
    int counterTicks = 0;

    // Device and channel strip
    juce::CriticalSection deviceLock;
    juce::CriticalSection channelLock;
    CapturePlayer capturePlayer;
    int numInputChannels = 0;
    int numSelectedChannels = 0;
    juce::Array<int> selectedChannels;
    juce::OwnedArray<CheckBox> channelToggles;
    juce::OwnedArray<vuMeter2> meters;
    juce::OwnedArray<std::atomic<float>> channelLevels;
    juce::OwnedArray<LevelFollower> levelFollowers;

    // The take's writers: one slot per selected channel (null when its file failed), and for
    // each input channel the slot it feeds (-1 when not recorded), fixed at take start.
    juce::TimeSliceThread recorderThread { "Audio Recorder Thread" };
    std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> writers;
    std::vector<int> slotForChannel;
    std::thread finaliseThread;

    // Per writer slot: the blocks gathered until a tenth of a second of audio is ready, then
    // handed to the writer in one piece. Each hand-over wakes the writer thread, so handing over
    // every block would wake it once per channel and block. Stop hands over what is left.
    struct WriterFeed
    {
        std::vector<float> samples;   // allocated at take start, never resized in the callback
        int count = 0;
    };
    std::vector<WriterFeed> writerFeeds;
    int feedSamples = 4410;
    bool feedWriter (size_t slot, const float* samples, int numSamples) noexcept;
    static void handOverFeeds (std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>>& list,
                               std::vector<WriterFeed>& feeds);

    // Screen
    juce::ComboBox deviceAsioCombo;
    juce::ComboBox SRcombo;
    juce::ComboBox bitsCombo;
    juce::Label selectDeviceLabel, selectAllLabel, channelListLabel, SRlabel, bitsLabel, prefixLabel, pathLabel;
    backgroundComponent channelPanel, prefixPanel, pathPanel, folderPanel, mainPanel;
    juce::Viewport channelViewport, folderViewport, mainViewport;
    juce::ImageButton donateButton, webSiteButton;
    juce::TextButton recordButton, stopButton, changeFolderButton, saveSettingsButton;
    juce::TextEditor prefixTB;
    juce::TextEditor folderTB;
    std::unique_ptr<CheckBox> checkALL = std::make_unique<CheckBox> ("checkALL");
    infoComponent infoPanel;
    CounterComponent counter;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<HaltOverlayClass> haltOverlay;

private:
    void startUp();
    void writeFailedOnDisk();
    void startRecorderThread();
    int writerBufferSamples() const;
    void primeWriterBuffers (const std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>>& list,
                             const std::vector<TakeFileWriter*>& fileWriters);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
