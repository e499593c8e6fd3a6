#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The input devices the recorder offers, and what it keeps quiet while it looks for them.

// Every input device of every device type, as "Type - Name", each type scanned once. Our own
// client (a stream or client named after this program, which some sound servers list back to
// it) is left out.
juce::StringArray listInputDevices (juce::AudioDeviceManager& manager);

// True for a device name that is this program's own client as a sound server lists it.
bool isOwnClient (const juce::String& deviceName);

// The JACK client library prints "Cannot connect to server" lines to the terminal while devices
// are scanned with no JACK server running. They are dropped: the device list says what matters.
// Call before the first scan; any thread.
void quietJackMessages();
