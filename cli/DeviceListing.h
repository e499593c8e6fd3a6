#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/DeviceEntry.h"

// "devices": the input devices with their inputs and rates, and finding the one a --device text
// names. Message thread.
namespace cli
{
    struct DeviceInfo
    {
        DeviceEntry entry;
        int inputs = 0;
        juce::Array<double> rates;
    };

    // One input device with its inputs and rates: the device is created to ask, not opened for audio.
    DeviceInfo describeDevice (juce::AudioDeviceManager& manager, const DeviceEntry& entry);

    // Prints every input device, as lines or (json) as one JSON array. Returns the exit status.
    int listDevices (juce::AudioDeviceManager& manager, bool json);

    // The device a --device text names among "Type - Name" entries: the whole entry, the name
    // alone, or a part of either (any case) that matches exactly one entry. Returns its index, or
    // -1 with the candidates (none, or several).
    int findDevice (const juce::StringArray& devices, const juce::String& query, juce::StringArray& candidates);
}
