#include "settings/SettingsStore.h"

#include <BuildSettings.h>

#include "settings/SettingsValues.h"

SettingsStore::SettingsStore()
    : defaultRecordFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                               .getChildFile (BuildSettings::companyName).getChildFile (BuildSettings::productName)),
      settingsFile (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile (BuildSettings::companyName).getChildFile (BuildSettings::productName)
                        .getChildFile ("Settings.xml")),
      serveSettingsFile (settingsFile.getSiblingFile ("serve-settings.xml")),
      accessTokenFile (settingsFile.getSiblingFile ("remote-token"))
{
}

// The XML parser walks UTF-8 without bounds checks, so bytes that are not valid UTF-8 (a
// multi-byte sequence cut off at the end, say) would make it read past the data.
juce::String settingsText (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.isEmpty())
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const bool utf16 = data.getSize() >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    if (! utf16 && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int) data.getSize()))
        return {};

    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());

    // A damaged file nesting deeper than any settings file would overflow the parser's stack.
    int tags = 0;
    for (auto c : text)
        tags += c == '<' ? 1 : 0;

    if (tags > maxSettingsTags)
        return {};

    // A processing instruction inside the elements (anything like "<?...?>" after the XML
    // declaration) sends the parser round in circles forever; no settings file has one.
    const auto declarationEnd = text.trimStart().startsWith ("<?") ? text.indexOf ("?>") : 0;
    if (declarationEnd < 0 || text.indexOf (declarationEnd, "<?") >= 0)
        return {};

    return text;
}

void SettingsStore::loadSettings()
{
    const auto root = juce::XmlDocument::parse (settingsText (settingsFile));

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

bool SettingsStore::saveSettings()
{
    if (! settingsFile.exists())
        (void) settingsFile.create();

    // The framework writes a temporary file beside the target and swaps it in only when the
    // whole write worked.
    return toXml (entries)->writeTo (settingsFile, {});
}
