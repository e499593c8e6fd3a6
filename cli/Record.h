#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/Options.h"

namespace cli
{
    // "record": finds the device, checks the take's files, opens the device (again, while inputs
    // wait for their connections) and runs the take to its end. Returns the exit status. Message
    // thread.
    int record (juce::AudioDeviceManager& manager, const RecordOptions& options);
}
