/*
 * Derives a take's folder, file paths and track names from its description, and words its source
 * for people to read. The folder and the files in it are named from the same prefix and
 * takeNumber, so changing either moves both.
 */
#include "engine/TakeTypes.h"

#include "engine/TakeNaming.h"

namespace engine
{
juce::String TakeDescription::folderName() const
{
    return takeFolderName (prefix, takeNumber);
}

juce::File TakeDescription::takeFolder() const
{
    return folder.getChildFile (folderName());
}

juce::File TakeDescription::fileFor (int channel) const
{
    return takeFolder().getChildFile (takeFileName (prefix, takeNumber, channel));
}

juce::String TakeDescription::trackNameFor (int channel) const
{
    // The list may be shorter than the inputs: a channel past its end has no name.
    return channel >= 0 && (size_t) channel < trackNames.size() ? trackNames[(size_t) channel] : juce::String();
}

juce::String TakeSource::describe (int channel) const
{
    // Without a device name, channel 2 becomes "input 3".
    auto text = (device.isNotEmpty() ? device + ", input " : juce::String ("input ")) + juce::String (channel + 1);

    if (juce::isPositiveAndBelow (channel, inputNames.size()) && inputNames[channel].isNotEmpty())
        text << " (" << inputNames[channel] << ")";

    return text;
}
}
