// Button dispatch, the folder chooser and the settings save.
#include "main/MainComponent.h"

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == &saveSettingsButton)
    {
        saveGlobalSettings();
    }
    else if (button == &changeFolderButton)
    {
        chooseFolder (folderTB.getText());

        if (chosenFolderPath.isNotEmpty())
        {
            folderTB.setText (chosenFolderPath, true);
            recordFolder = juce::File (chosenFolderPath);
        }
    }
    else if (button == checkALL.get())
    {
        selectAllChannels();
    }
    else if (button == &recordButton)
    {
        startRecording();
    }
    else if (button == &stopButton)
    {
        stopRecording (true);
    }
}

void MainComponent::comboBoxChanged (juce::ComboBox*)
{
}

void MainComponent::chooseFolder (const juce::String& currentPath)
{
    const juce::File start = currentPath.isEmpty()
                                 ? juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (currentPath);

    juce::FileChooser chooser ({}, start, {}, true);

    if (chooser.browseForDirectory())
        chosenFolderPath = chooser.getResult().getFullPathName();
}

void MainComponent::saveGlobalSettings()
{
    settingsPairs.clear();
    settingsPairs.emplace_back ("prefixTB", prefixTB.getText());
    settingsPairs.emplace_back ("folderTB", folderTB.getText());
    settingsPairs.emplace_back ("deviceAsioCombo", juce::String (deviceAsioCombo.getSelectedId()));
    settingsPairs.emplace_back ("SRcombo", juce::String (SRcombo.getSelectedId()));
    settingsPairs.emplace_back ("bitsCombo", juce::String (bitsCombo.getSelectedId()));

    settingsStore.entries = settingsPairs;

    if (settingsStore.saveSettings())
        prompts->showInfo ("Settings saved.", {});
    else
        prompts->showWarning ("Error", "The settings could not be saved to\n" + settingsStore.settingsFile.getFullPathName());
}
