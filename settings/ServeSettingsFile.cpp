/*
 * Keeps track names and the pre-roll together in one small XML file. Each save loads the half it
 * isn't given, then write() builds the whole document anew from both, so saves must not overlap
 * and anything loading passes over is gone after the next one. Loading sends the text through
 * settingsText before the parser sees it. The two free functions work on name maps in memory only.
 */
#include "settings/ServeSettingsFile.h"

#include "settings/SettingsStore.h"
#include "util/DecimalNumber.h"
#include "util/PreRoll.h"
#include "util/TrackName.h"

namespace
{
    constexpr const char* rootTag = "serveSettings";
    constexpr const char* trackTag = "TRACK";
    constexpr const char* preRollAttribute = "preRoll";

    // Channels past this are not taken from the file: no device has that many inputs, and the
    // names by input are as long as the highest channel.
    constexpr int maxChannel = 4096;
}

ServeSettingsFile::ServeSettingsFile (juce::File f) : file (std::move (f))
{
}

juce::File ServeSettingsFile::defaultFile()
{
    return SettingsStore().serveSettingsFile;
}

ServeSettingsFile::TrackNames ServeSettingsFile::loadTrackNames() const
{
    TrackNames names;
    const auto root = juce::XmlDocument::parse (settingsText (file));

    if (root == nullptr || ! root->hasTagName (rootTag))
        return names;

    for (auto* track : root->getChildWithTagNameIterator (trackTag))
    {
        const auto number = track->getStringAttribute ("channel").trim();
        const auto channel = number.getIntValue();
        const auto name = track->getStringAttribute ("name").trim();

        // getIntValue stops at the first non-digit, so "12x" would count as 12 without the digits
        // check. An empty attribute passes that check but gives 0, which the range refuses. When a
        // channel appears twice, the later name wins.
        if (number.containsOnly ("0123456789") && channel >= 1 && channel <= maxChannel && name.isNotEmpty()
            && trackNameRefusal (name).isEmpty())
            names[channel] = name;
    }

    return names;
}

bool ServeSettingsFile::saveTrackNames (const TrackNames& names) const
{
    // A missing or damaged file gives a pre-roll of 0 here, so the names are still saved.
    return write (names, loadPreRoll());
}

double ServeSettingsFile::loadPreRoll() const
{
    const auto root = juce::XmlDocument::parse (settingsText (file));
    if (root == nullptr || ! root->hasTagName (rootTag))
        return 0.0;

    return parseDecimal (root->getStringAttribute (preRollAttribute).trim(), 0.0, maxPreRollSeconds).value_or (0.0);
}

bool ServeSettingsFile::savePreRoll (double seconds) const
{
    return write (loadTrackNames(), seconds);
}

// The folder is created first; if that fails, no write is tried and the result is false.
bool ServeSettingsFile::write (const TrackNames& names, double preRoll) const
{
    juce::XmlElement root (rootTag);
    // Zero is left out, as a missing attribute loads as 0.
    if (preRoll > 0.0)
        root.setAttribute (preRollAttribute, juce::String (preRoll));
    for (const auto& [channel, name] : names)
    {
        auto* track = root.createNewChildElement (trackTag);
        track->setAttribute ("channel", channel);
        track->setAttribute ("name", name);
    }

    // The framework writes a temporary file beside it, syncs it and renames it over the file
    // only when the whole write worked.
    return file.getParentDirectory().createDirectory() && root.writeTo (file, {});
}

ServeSettingsFile::TrackNames withTrackNames (ServeSettingsFile::TrackNames names, const std::map<int, juce::String>& changes)
{
    for (const auto& [channel, name] : changes)
    {
        // Erasing keeps empty names out of the map: {1: "Kick", 2: "Snare"} changed by {2: "", 5:
        // "Bass"} gives {1: "Kick", 5: "Bass"}.
        if (name.isEmpty())
            names.erase (channel);
        else
            names[channel] = name;
    }
    return names;
}

std::vector<juce::String> trackNamesByInput (const ServeSettingsFile::TrackNames& names)
{
    std::vector<juce::String> byInput;
    // Channels come in ascending order, so the vector only grows: {2: "Bass", 4: "Vox"} gives "",
    // "Bass", "", "Vox". A channel below 1 would index before the start.
    for (const auto& [channel, name] : names)
        if (channel >= 1)
        {
            if ((size_t) channel > byInput.size())
                byInput.resize ((size_t) channel);
            byInput[(size_t) channel - 1] = name;
        }
    return byInput;
}
