// Button dispatch, the folder chooser and the settings save.
#include "main/MainComponent.h"

#include "settings/SettingsValues.h"

// Turns clicks from the buttons that have this component as listener into actions, telling the
// senders apart by address. The folder chooser writes its result to the path field and
// recordFolder; the settings get that path only when a save reads the controls as they stand.
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == &saveSettingsButton)
        saveGlobalSettings();
    else if (button == &changeFolderButton)
        chooseFolder();
    else if (button == selectAllBox.get())
        selectAllChannels();
    else if (button == &recordButton)
        startRecording();
    else if (button == &stopButton)
        stopRecording (true);
}

void MainComponent::chooseFolder()
{
    const auto currentPath = folderEditor.getText();
    // With an empty field, browsing starts at the application's own location. A relative path is
    // resolved against the working directory, while getChildFile returns an absolute one as it is.
    const juce::File start = currentPath.isEmpty()
                                 ? juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (currentPath);

    juce::FileChooser chooser ({}, start, {}, true);

    if (chooser.browseForDirectory())
    {
        const auto chosen = chooser.getResult().getFullPathName();

        if (chosen.isNotEmpty())
        {
            folderEditor.setText (chosen, true);
            recordFolder = juce::File (chosen);
        }
    }
}

void MainComponent::saveGlobalSettings()
{
    // The whole list is replaced, so a key not named here drops out of it. The device goes in by
    // list position and by name, because showDevices lets the name decide.
    settingsStore.entries = {
        { SettingKeys::prefix, prefixEditor.getText() },
        { SettingKeys::folder, folderEditor.getText() },
        { SettingKeys::device, juce::String (deviceList.getSelectedId()) },
        { SettingKeys::sampleRate, juce::String (sampleRateList.getSelectedId()) },
        { SettingKeys::bits, juce::String (bitDepthList.getSelectedId()) },
        { SettingKeys::deviceName, deviceList.getText() },
    };

    if (settingsStore.saveSettings())
        prompts->showInfo ("Settings saved.", {});
    else
        prompts->showWarning ("Error", "The settings could not be saved to\n" + settingsStore.settingsFile.getFullPathName());
}
