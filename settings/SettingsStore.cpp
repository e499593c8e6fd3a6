#include "settings/SettingsStore.h"

SettingsStore::SettingsStore()
    : appDataFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Halvane").getChildFile ("Brivel Recorder")),
      defaultRecordFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                               .getChildFile ("Halvane").getChildFile ("Brivel Recorder")),
      settingsFolder (appDataFolder.getFullPathName()),
      settingsFile (settingsFolder.getChildFile ("Settings.xml"))
{
}

void SettingsStore::loadSettings()
{
    const auto root = juce::XmlDocument (settingsFile).getDocumentElement();

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("brSettings"))
        return;

    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("SETTING"))
            entries.emplace_back (child->getStringAttribute ("Obj"), child->getStringAttribute ("Value"));
}

std::unique_ptr<juce::XmlElement> SettingsStore::toXml (const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    auto root = std::make_unique<juce::XmlElement> ("brSettings");
    int index = 0;

    for (const auto& [key, value] : pairs)
    {
        auto* setting = new juce::XmlElement ("SETTING");
        setting->setAttribute ("ID", juce::String (index++));
        setting->setAttribute ("Obj", key);
        setting->setAttribute ("Value", value);
        root->addChildElement (setting);
    }

    return root;
}

juce::String SettingsStore::toXmlText (const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    return toXml (pairs)->toString();
}

bool SettingsStore::saveSettings()
{
    if (! settingsFile.exists())
        (void) settingsFile.create();

    // The framework writes a temporary file beside the target and swaps it in only when the
    // whole write worked.
    return toXml (entries)->writeTo (settingsFile, {});
}
