#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The input devices the recorder offers, and what it keeps quiet while it looks for them.

// Every input device of every device type, as "Type - Name", each type scanned once. Our own
// client (a stream or client named after this program, which some sound servers list back to
// it) is left out.
juce::StringArray listInputDevices (juce::AudioDeviceManager& manager);

// Opens one input device with every input it has and no output, at the rate asked (0: the
// device's choice), closing the open one first. The device is opened once: the manager's own
// type switch would first open the new type's default device (after closing the old one and
// waiting 1.5 s), and a separate request for the channels would open it again. Returns the
// manager's error text, empty when it opened. Message thread.
juce::String openInputDevice (juce::AudioDeviceManager& manager, const juce::String& typeName,
                              const juce::String& deviceName, double sampleRate);

// True for a device name that is this program's own client as a sound server lists it.
bool isOwnClient (const juce::String& deviceName);

// The JACK client library prints "Cannot connect to server" lines to the terminal while devices
// are scanned with no JACK server running. They are dropped: the device list says what matters.
// Call before the first scan; any thread.
void quietJackMessages();
