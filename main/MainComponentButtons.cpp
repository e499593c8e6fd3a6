// Button dispatch, the folder chooser and the settings save.
#include "main/MainComponent.h"

#include "settings/SettingsValues.h"

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == &saveSettingsButton)
        saveGlobalSettings();
    else if (button == &changeFolderButton)
        chooseFolder();
    else if (button == checkALL.get())
        selectAllChannels();
    else if (button == &recordButton)
        startRecording();
    else if (button == &stopButton)
        stopRecording (true);
}

void MainComponent::chooseFolder()
{
    const auto currentPath = folderTB.getText();
    const juce::File start = currentPath.isEmpty()
                                 ? juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (currentPath);

    juce::FileChooser chooser ({}, start, {}, true);

    if (chooser.browseForDirectory())
    {
        const auto chosen = chooser.getResult().getFullPathName();

        if (chosen.isNotEmpty())
        {
            folderTB.setText (chosen, true);
            recordFolder = juce::File (chosen);
        }
    }
}

void MainComponent::saveGlobalSettings()
{
    settingsStore.entries = {
        { SettingKeys::prefix, prefixTB.getText() },
        { SettingKeys::folder, folderTB.getText() },
        { SettingKeys::device, juce::String (deviceAsioCombo.getSelectedId()) },
        { SettingKeys::sampleRate, juce::String (SRcombo.getSelectedId()) },
        { SettingKeys::bits, juce::String (bitsCombo.getSelectedId()) },
        { SettingKeys::deviceName, deviceAsioCombo.getText() },
    };

    if (settingsStore.saveSettings())
        prompts->showInfo ("Settings saved.", {});
    else
        prompts->showWarning ("Error", "The settings could not be saved to\n" + settingsStore.settingsFile.getFullPathName());
}
