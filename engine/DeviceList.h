#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/DeviceEntry.h"

namespace engine
{
// The input devices the recorder offers, and what it keeps quiet while it looks for them.

// Gives a new manager the platform's device types (ALSA, JACK, PipeWire) without scanning them. Left to
// itself, the manager scans every type twice the first time it is asked for them, and a JACK
// scan is a client opened: with the types added this way, each is scanned once, by the first
// listInputDevices, and opening a device uses that scan (a JACK device its client). Call before anything else
// uses the manager; any one thread at a time.
void addDeviceTypes (juce::AudioDeviceManager& manager);

// Every input device of every device type, as "Type - Name", each type scanned the first time
// only. Our own client (see OwnClient.h) is left out. Any one thread at a time, as for
// everything on the manager.
juce::StringArray listInputDevices (juce::AudioDeviceManager& manager);

// The same, every type scanned afresh: for a device looked for again while it is missing.
juce::StringArray rescanInputDevices (juce::AudioDeviceManager& manager);

// Closes the client a JACK scan keeps for the device opened next (see JackInputDeviceType),
// when none is to be opened after a scan. Any one thread at a time, as for everything on the
// manager; the types are there already (addDeviceTypes).
void closeScanClients (juce::AudioDeviceManager& manager);

// Closes the open device, if any, and what a scan kept for it: the choice of no device.
void closeInputDevice (juce::AudioDeviceManager& manager);

// Opens one input device with every input it has and no output, at the rate asked (0: the
// device's choice), closing the open one first; what the scan kept and the device did not take
// is closed after. The device is opened once: the manager's own
// type switch would first open the new type's default device (after closing the old one and
// waiting 1.5 s), and a separate request for the channels would open it again. Returns the
// manager's error text, empty when it opened. Any one thread at a time (the window opens devices
// on a thread of their own).
juce::String openInputDevice (juce::AudioDeviceManager& manager, const DeviceEntry& device, double sampleRate);

// The JACK client libraries (JACK's and PipeWire's) print "Cannot connect to server" lines to the
// terminal while devices are scanned with no server running. They are dropped: the device list says what matters.
// Call before the first scan; any thread. PipeWire's library is quieted as it loads.
void quietJackMessages();
}
