#include "engine/TakeTypes.h"

#include "engine/TakeNaming.h"

juce::String TakeDescription::folderName() const
{
    return takePrefix (prefix);
}

juce::File TakeDescription::takeFolder() const
{
    return folder.getChildFile (folderName());
}

juce::File TakeDescription::fileFor (int channel) const
{
    return takeFolder().getChildFile (takeFileName (folderName(), channel));
}

