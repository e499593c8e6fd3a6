/*
 * Matches a device name against the program's name, ignoring case: bracketed anywhere, or as the
 * whole.
 */
#include "engine/OwnClient.h"

#include <BuildSettings.h>

namespace engine
{
bool isOwnClient (const juce::String& deviceName)
{
    const juce::String program (BuildSettings::programName);
    return deviceName.containsIgnoreCase ("[" + program + "]") || deviceName.equalsIgnoreCase (program);
}
}
