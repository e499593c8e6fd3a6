#include "engine/JackInputDeviceType.h"

#include <BuildSettings.h>
#include <memory>
#include <utility>

#include "engine/JackInputDevice.h"
#include "engine/OwnClient.h"

namespace engine
{
bool listsPipeWireNodes (bool pipeWireLibrary, bool jackServerRuns)
{
    return pipeWireLibrary && ! jackServerRuns;
}

JackInputDeviceType::JackInputDeviceType()
    : juce::AudioIODeviceType ("JACK"),
      server (JackServerKind::jack())
{
}

JackInputDeviceType::JackInputDeviceType (JackInputDeviceType* jack)
    : juce::AudioIODeviceType ("PipeWire"),
      server (JackServerKind::pipeWire()),
      jackType (jack)
{
}

JackInputDeviceType::~JackInputDeviceType()
{
    closeScanClient();
}

void JackInputDeviceType::closeScanClient()
{
    if (scanClient != nullptr)
        server.library()->clientClose (std::exchange (scanClient, nullptr));
}

bool JackInputDeviceType::reachesServer()
{
    const auto* jack = server.library();
    if (jack == nullptr)
        return false;

    // The kept client asks again unless its server has gone since. It is not closed and opened
    // afresh for each scan: a client opened under the name of one just closed, never activated,
    // may be left out of the server's cycles.
    if (scanServerGone.load())
        closeScanClient();

    if (scanClient == nullptr)
    {
        // Named as the device's client, which it may become.
        jack_status_t status {};
        scanServerGone.store (false);
        scanClient = jack->clientOpen (BuildSettings::programName, JackNoStartServer, &status);
        if (scanClient == nullptr)
            return false;
        jack->onInfoShutdown (scanClient, scanShutdownCallback, this);
    }

    return true;
}

void JackInputDeviceType::scanForDevices()
{
    inputNames.clear();

    // PipeWire's nodes are not offered beside a JACK server (see listsPipeWireNodes): the JACK
    // type's client, kept from its scan just before, tells whether one runs. That is asked first:
    // PipeWire's library starts PipeWire's own machinery as it loads, so a process that has a
    // JACK server to record from never loads it.
    if (jackType != nullptr)
    {
        const bool jackServerRuns = jackType->reachesServer();
        if (! listsPipeWireNodes (! jackServerRuns && server.library() != nullptr, jackServerRuns))
        {
            closeScanClient();
            return;
        }
    }

    if (! reachesServer())
        return;

    for (const auto& port : audioOutputPorts (*server.library(), scanClient))
        if (const auto name = clientOf (port); ! inputNames.contains (name) && ! isOwnClient (name))
            inputNames.add (name);
}

void JackInputDeviceType::scanShutdownCallback (jack_status_t, const char*, void* type)
{
    static_cast<JackInputDeviceType*> (type)->scanServerGone.store (true);
}

juce::StringArray JackInputDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : juce::StringArray();
}

int JackInputDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput && ! inputNames.isEmpty() ? 0 : -1;
}

int JackInputDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return asInput && device != nullptr ? inputNames.indexOf (device->getName()) : -1;
}

juce::AudioIODevice* JackInputDeviceType::createDevice (const juce::String&, const juce::String& inputDeviceName)
{
    const auto* jack = server.library();
    if (jack == nullptr || ! inputNames.contains (inputDeviceName))
        return nullptr;

    // A kept client whose server has gone since the scan is of no use: the device opens its own.
    if (scanServerGone.load())
        closeScanClient();

    auto device = std::make_unique<JackInputDevice> (*jack, inputDeviceName, std::exchange (scanClient, nullptr), server);
    return device->isValid() ? device.release() : nullptr;
}
}
