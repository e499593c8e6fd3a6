#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// "devices": the input devices with their inputs and rates. Message thread.
namespace cli
{
    // Prints every input device, as lines or (json) as one JSON array. Returns the exit status.
    int listDevices (juce::AudioDeviceManager& manager, bool json);
}
