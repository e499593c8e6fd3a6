#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

// Where the settings files, the access token and the default recording folder live, and the
// window's saved pairs. The manual page's FILES section is made from these locations.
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
    juce::File settingsFile;        // the window's "Save global settings"
    juce::File serveSettingsFile;   // serve's channel names and pre-roll, beside it
    juce::File accessTokenFile;     // serve's access token, beside it
    std::vector<std::pair<juce::String, juce::String>> entries;

private:
    static std::unique_ptr<juce::XmlElement> toXml (const std::vector<std::pair<juce::String, juce::String>>& pairs);
};

// The text of a settings file, or nothing when it is missing or damaged: no text (bytes that are
// not UTF-8), more than maxSettingsTags tags, or a processing instruction past the declaration
// (either would hang or overflow the XML parser). Read it thus before parsing it.
juce::String settingsText (const juce::File& file);
