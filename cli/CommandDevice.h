#pragma once

#include <functional>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/DeviceChoice.h"
#include "engine/Recorder.h"

namespace cli
{
    // The input device a recording command (record, serve) runs on: chosen by the words the user
    // typed, opened with every input, with the recorder attached. Each step prints its refusal and
    // gives the exit status; whatever was opened or attached is closed when the object goes.
    // Message thread.
    class CommandDevice final
    {
    public:
        explicit CommandDevice (juce::AudioDeviceManager& manager);
        ~CommandDevice();

        // Finds the device, its channels and rate. `ok`, or the status with the reason printed:
        // `usageError` for channels or a rate the device doesn't have, `deviceError` when no
        // device (or several) match, `interrupted` when `stop` said so between the steps.
        int choose (const juce::String& device, const juce::String& channels, const juce::String& rate,
                    const std::function<bool()>& stop = {});

        // After choose(): what was chosen.
        const ChosenDevice& chosen() const { return choice; }

        // Opens every input of the chosen device, no output: `ok`, or `deviceError` with the reason
        // printed.
        int open();

        // After open(): the open device.
        juce::AudioIODevice& device() const;

        // Attaches the recorder to the open device until the object goes.
        void attach (juce::AudioIODeviceCallback& recorder);

        // Once every file of the command is closed: when the device does not call back within a
        // second of its last block (a JACK server that was stopped, not ended), ends the program
        // at once with `status`, since closing the device would wait for its server to go on;
        // else (a new block came, or the device has ended) returns.
        void endNowIfStalled (const engine::Recorder& recorder, int status);

    private:
        juce::AudioDeviceManager& manager;
        ChosenDevice choice;
        juce::AudioIODeviceCallback* attached = nullptr;
        bool opened = false;
    };
}
