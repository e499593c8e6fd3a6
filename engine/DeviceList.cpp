#include "engine/DeviceList.h"

#include "engine/JackInputDeviceType.h"
#include "engine/JackLibrary.h"
#include "engine/OwnClient.h"

namespace engine
{
void addDeviceTypes (juce::AudioDeviceManager& manager)
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);

    // JACK devices are our own (they keep every input in its place and carry the frame clock);
    // the framework's JACK type is left out. Any other type is the framework's. PipeWire's nodes
    // come right after, through PipeWire's JACK library: its type asks JACK's, scanned just
    // before, whether a JACK server runs.
    for (int i = types.size(); --i >= 0;)
        if (types[i]->getTypeName() == "JACK")
        {
            auto* jack = new JackInputDeviceType();
            types.set (i, jack, true);
            types.insert (i + 1, new JackInputDeviceType (jack));
        }

    for (auto* type : types)
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));

    types.clear (false);
}

juce::StringArray listInputDevices (juce::AudioDeviceManager& manager)
{
    juce::StringArray list;

    for (auto* type : manager.getAvailableDeviceTypes())
        for (const auto& name : type->getDeviceNames (true))
            if (! isOwnClient (name))
                list.add (DeviceEntry { type->getTypeName(), name }.text());

    return list;
}

juce::StringArray rescanInputDevices (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();
    return listInputDevices (manager);
}

juce::String openInputDevice (juce::AudioDeviceManager& manager, const DeviceEntry& device, double sampleRate)
{
    // More inputs than any device here has: the device opens those it has.
    constexpr int anyNumberOfInputs = 4096;
    // Nothing is played back, so latency buys nothing: a long period (43 ms at 48 kHz) lets the
    // audio thread be late that much before a device that has no server in between (ALSA)
    // overruns and loses input. A device without that size keeps its own; JACK sets its own.
    constexpr int periodFrames = 2048;

    manager.closeAudioDevice();

    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", device.typeName);
    state.setAttribute ("audioInputDeviceName", device.name);
    state.setAttribute ("audioOutputDeviceName", juce::String());
    if (sampleRate > 0.0)
        state.setAttribute ("audioDeviceRate", sampleRate);
    state.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", anyNumberOfInputs));
    state.setAttribute ("audioDeviceOutChans", "0");
    state.setAttribute ("audioDeviceBufferSize", periodFrames);

    auto error = manager.initialise (0, 0, &state, false);
    closeScanClients (manager);
    return error;
}

void closeScanClients (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* jackType = dynamic_cast<JackInputDeviceType*> (type))
            jackType->closeScanClient();
}

void closeInputDevice (juce::AudioDeviceManager& manager)
{
    manager.closeAudioDevice();
    closeScanClients (manager);
}

namespace
{
    void dropJackMessage (const char*) {}
}

void quietJackMessages()
{
    JackLibrary::sendMessagesTo (dropJackMessage);
}
}
