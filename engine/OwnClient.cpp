#include "engine/OwnClient.h"

bool isOwnClient (const juce::String& deviceName)
{
    return deviceName.containsIgnoreCase ("[brivel-recorder]") || deviceName.equalsIgnoreCase ("brivel-recorder");
}
