#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/DeviceEntry.h"
#include "engine/Recorder.h"
#include "remote/RecorderControl.h"

namespace cli
{
    // serve's device, kept for as long as the service runs. When it ends (its JACK server went
    // away) the remote control is told it is lost (a take that was running is halted, closed whole
    // and listed by the control itself), and the same device is looked for every pollMs and opened
    // again, at the same rate, once it is back: a sound server that comes back tells nobody, so
    // this is a poll, one device scan and at most one open a time. The recorder stays attached to
    // the device manager throughout. Message thread.
    class ServeDevice final : private engine::Recorder::Listener,
                              private juce::Timer
    {
    public:
        static constexpr int pollMs = 1500;

        ServeDevice (juce::AudioDeviceManager& manager, engine::DeviceEntry device, double sampleRate, engine::Recorder& recorder,
                     remote::RecorderControl& control);
        ~ServeDevice() override;

    private:
        void deviceEnded (const engine::DeviceEnded&) override;
        void timerCallback() override;
        void lost (const juce::String& note);

        juce::AudioDeviceManager& manager;
        const engine::DeviceEntry device;
        const double sampleRate;
        engine::Recorder& recorder;
        remote::RecorderControl& control;
    };
}
