#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

// Where the settings file and the default recording folder live, and the saved pairs.
class SettingsStore
{
public:
    SettingsStore();

    // Appends the pairs of Settings.xml to entries; a missing or unreadable file adds nothing.
    void loadSettings();

    // Writes entries to Settings.xml; false when the file could not be written (the previous
    // file then stays as it was).
    bool saveSettings();

    juce::File defaultRecordFolder;
    juce::File settingsFile;
    std::vector<std::pair<juce::String, juce::String>> entries;

private:
    static std::unique_ptr<juce::XmlElement> toXml (const std::vector<std::pair<juce::String, juce::String>>& pairs);
};
