// Start-up and shut-down of the main component.
#include "main/MainComponent.h"

#include "settings/SettingsValues.h"

MainComponent::MainComponent()
    : prompts (std::make_unique<AlertWindowPrompts>()),
      ownsDeviceManager (true)
{
    startUp();
}

MainComponent::MainComponent (juce::AudioDeviceManager& externalDeviceManager, std::unique_ptr<Prompts> testPrompts)
    : juce::AudioAppComponent (externalDeviceManager),
      prompts (std::move (testPrompts)),
      ownsDeviceManager (false)
{
    startUp();
}

void MainComponent::startUp()
{
    setAudioChannels (2, 0);
    basePlayerAttached = true;
    startRecorderThread();
    startTimer (1);

    buildScreen();
    fillDeviceList();

    centreWithSize (800, 550);
    applySavedSettings();

    haltOverlay = std::make_unique<HaltOverlayClass>();
    haltOverlay->setBounds (0, 0, 800, 550);
    addChildComponent (*haltOverlay);
    tooltipWindow.toFront (false);
}

void MainComponent::startRecorderThread()
{
    // The audio thread hands each block to the writers through an event that this thread also
    // takes when it waits. Were this thread an ordinary one, any busy program could preempt it
    // while it holds that event, and the audio thread would wait behind it: a dropout. So it
    // runs with realtime scheduling at the lowest realtime priority, above every ordinary
    // thread and below the audio threads (as the framework's old priority 9 did, and higher
    // still). Where realtime scheduling is not allowed, it runs at high ordinary priority.
    juce::Thread::RealtimeOptions options;
    options.priority = 0;

    if (! recorderThread.startRealtimeThread (options))
        recorderThread.startThread (juce::Thread::Priority::high);
}

void MainComponent::applySavedSettings()
{
    settingsStore.loadSettings();
    const auto pairs = settingsStore.entries;

    for (const auto& [key, value] : pairs)
    {
        if (key == "prefixTB")
            prefixTB.setText (value, true);
        else if (key == "folderTB")
            folderTB.setText (value, true);
        else if (key == "deviceAsioCombo")
            deviceAsioCombo.setSelectedId (comboIdFromSetting (value), juce::dontSendNotification);
        else if (key == "SRcombo")
            SRcombo.setSelectedId (sampleRateIdFromSetting (value), juce::dontSendNotification);
        else if (key == "bitsCombo")
            bitsCombo.setSelectedId (comboIdFromSetting (value), juce::dontSendNotification);
    }

    refreshAudioDevice (true, false);
}

MainComponent::~MainComponent()
{
    {
        const juce::ScopedLock sl (deviceLock);

        stopTimer();
        isClosing = true;

        // A take stopped in the background may still be closing its files; they use this
        // component's state, so wait for them before going further.
        while (releasesRunning.load() > 0)
            juce::Thread::sleep (2);

        stopRecording (false);
        shutdownAudio();

        // The capture player outlives no member it calls: take it off the device first.
        deviceManager.removeAudioCallback (&capturePlayer);
        capturePlayer.setSource (nullptr);

        if (ownsDeviceManager)
            deviceManager.closeAudioDevice();
    }
}
