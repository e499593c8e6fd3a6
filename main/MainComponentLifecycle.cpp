// Start-up and shut-down of the main component.
#include "main/MainComponent.h"

#include "settings/SettingsValues.h"

MainComponent::MainComponent (juce::AudioDeviceManager& manager, Recorder& engine, std::unique_ptr<Prompts> messageBoxes,
                              std::shared_future<juce::StringArray> scan)
    : deviceManager (manager),
      recorder (engine),
      prompts (std::move (messageBoxes))
{
    recorder.addListener (this);
    deviceManager.addAudioCallback (&recorder);
    startTimer (statusTimerMs);

    buildScreen();
    centreWithSize (defaultWidth, defaultHeight);
    applySavedSettings();
    findDevices (std::move (scan));

    closingOverlay.setBounds (getLocalBounds());
    addChildComponent (closingOverlay);
}

void MainComponent::applySavedSettings()
{
    settingsStore.loadSettings();

    for (const auto& [key, value] : settingsStore.entries)
    {
        // A prefix the editor would refuse typed, or a path no folder can have, is ignored.
        if (key == SettingKeys::prefix && isAcceptablePrefix (value))
            prefixEditor.setText (value, true);
        else if (key == SettingKeys::folder && isAcceptableFolderPath (value))
            folderEditor.setText (value, true);
        else if (key == SettingKeys::device)
            savedDevicePosition = comboIdFromSetting (value);
        else if (key == SettingKeys::sampleRate)
            sampleRateList.setSelectedId (sampleRateIdFromSetting (value), juce::dontSendNotification);
        else if (key == SettingKeys::bits)
            bitDepthList.setSelectedId (comboIdFromSetting (value), juce::dontSendNotification);
        else if (key == SettingKeys::deviceName)
            savedDeviceName = value;
    }

    // The disk panel measures the folder the path field shows.
    if (folderEditor.getText().isNotEmpty())
        recordFolder = juce::File::getCurrentWorkingDirectory().getChildFile (folderEditor.getText());
}

MainComponent::~MainComponent()
{
    deviceWorker.stop();   // a device still opening finishes first
    stopTimer();
    recorder.removeListener (this);

    // A running take ends here with every file closed.
    if (recorder.isRecording())
    {
        recorder.stop();
        (void) recorder.waitUntilClosed (-1);
    }

    deviceManager.removeAudioCallback (&recorder);
}
