#pragma once

#include <functional>
#include <juce_audio_devices/juce_audio_devices.h>
#include <variant>
#include <vector>

#include "engine/DeviceEntry.h"

// Choosing the input device a command names (record, serve), with the channels and rate it asks
// for. The thread that owns the device manager.
namespace cli
{
    struct DeviceInfo
    {
        engine::DeviceEntry entry;
        int inputs = 0;
        juce::Array<double> rates;
    };

    // One input device with its inputs and rates: the device is created to ask, not opened for audio.
    DeviceInfo describeDevice (juce::AudioDeviceManager& manager, const engine::DeviceEntry& entry);

    // The device a --device text names among "Type - Name" entries: the whole entry, the name
    // alone, or a part of either (any case) that matches exactly one entry. Returns its index, or
    // -1 with the candidates (none, or several).
    int findDevice (const juce::StringArray& devices, const juce::String& query, juce::StringArray& candidates);

    struct ChosenDevice
    {
        DeviceInfo device;
        std::vector<int> channels;   // 0-based
        double rate = 0.0;           // 0: the device's current rate
    };

    struct DeviceRefusal
    {
        enum class Kind
        {
            noDevice,      // none, or several, match the name
            badRequest,    // the channels or the rate are not the device's
            stopped        // `stop` said so between the steps
        };

        Kind kind = Kind::noDevice;
        juce::String message;
    };

    // Finds the device (only the chosen one is asked for its inputs and rates) and checks the
    // channel list and rate text (empty: the current rate) against it. `stop` is asked between the
    // steps, each of which can take seconds.
    std::variant<ChosenDevice, DeviceRefusal> chooseDevice (juce::AudioDeviceManager& manager, const juce::String& query,
                                                            const juce::String& channels, const juce::String& rate,
                                                            const std::function<bool()>& stop = {});
}
