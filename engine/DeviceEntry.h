#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// One input device as the device list shows it and the settings keep it: "Type - Name", for
// example "JACK - tone". The type name holds no " - "; the device's name may. Any thread.
struct DeviceEntry
{
    juce::String typeName;
    juce::String name;

    static DeviceEntry fromText (const juce::String& text)
    {
        return { text.upToFirstOccurrenceOf (" - ", false, false), text.fromFirstOccurrenceOf (" - ", false, false) };
    }

    juce::String text() const { return typeName + " - " + name; }
    bool isEmpty() const noexcept { return typeName.isEmpty() && name.isEmpty(); }
};
}
