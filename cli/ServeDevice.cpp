/*
 * Notices when the recorder's device ends and polls until the same device can be opened again. A
 * loss, whether reported later or found at construction, marks the control as without a device and
 * starts the timer. Each tick closes, scans and tries to open; only a device back at the expected
 * rate stops the timer and restores the control. The running timer doubles as the "lost" state.
 */
#include "cli/ServeDevice.h"

#include <cstdio>

#include "engine/DeviceList.h"
#include "engine/ThreadRole.h"

namespace cli
{
    ServeDevice::ServeDevice (juce::AudioDeviceManager& m, engine::DeviceEntry d, double rate, engine::Recorder& r, remote::RecorderControl& c)
        : manager (m), device (std::move (d)), sampleRate (rate), recorder (r), control (c)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.addListener (this);

        // Ended before this was listening.
        if (recorder.hasDeviceEnded())
            deviceEnded ({});
    }

    ServeDevice::~ServeDevice()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        stopTimer();
        recorder.removeListener (this);
    }

    // Also called while polling, just to change the note: the timer then keeps its pace.
    void ServeDevice::lost (const juce::String& note)
    {
        control.setDeviceState (false, note);
        if (! isTimerRunning())
            startTimer (pollMs);
    }

    // A running timer means the loss is already known, so it is announced once and ends reported
    // between attempts are passed over.
    void ServeDevice::deviceEnded (const engine::DeviceEnded&)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (isTimerRunning())
            return;

        std::fprintf (stderr, "The device \"%s\" is lost: waiting for it to come back\n", device.text().toRawUTF8());
        lost ("waiting for it to come back");
    }

    void ServeDevice::timerCallback()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        // The ended device goes (its client belongs to the server that went), then the device's
        // type is asked afresh whether it is back.
        manager.closeAudioDevice();

        auto* type = [this]() -> juce::AudioIODeviceType*
        {
            for (auto* t : manager.getAvailableDeviceTypes())
                if (t->getTypeName() == device.typeName)
                    return t;
            return nullptr;
        }();
        if (type == nullptr)
            return;

        type->scanForDevices();
        if (! type->getDeviceNames (true).contains (device.name))
        {
            engine::closeScanClients (manager);   // no client stays open between the looks
            return;
        }

        if (const auto reason = engine::openInputDevice (manager, device, sampleRate); reason.isNotEmpty())
        {
            manager.closeAudioDevice();
            return;
        }

        // Returning here leaves the timer running, so the next tick closes the device and tries
        // again.
        auto* opened = manager.getCurrentAudioDevice();
        if (opened == nullptr || recorder.hasDeviceEnded())   // gone again already
            return;

        // With 48000 Hz expected, a device opening at 44100 Hz is closed again and the note names
        // both rates.
        if (opened->getCurrentSampleRate() != sampleRate)
        {
            const auto note = "it came back at " + juce::String ((int) opened->getCurrentSampleRate()) + " Hz, not "
                              + juce::String ((int) sampleRate) + " Hz: waiting for it at its rate";
            manager.closeAudioDevice();
            lost (note);
            return;
        }

        // Once the timer is stopped, the next deviceEnded counts as a new loss.
        stopTimer();
        control.setDeviceState (true);
        std::fprintf (stderr, "The device \"%s\" is back\n", device.text().toRawUTF8());
    }
}
