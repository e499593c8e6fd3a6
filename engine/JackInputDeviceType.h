#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>

#include "engine/JackLibrary.h"
#include "engine/JackServerKind.h"

namespace engine
{
// Whether the PipeWire type lists PipeWire's nodes: with a library of its own (not the one the
// JACK type works through already, as under pw-jack) and no JACK server running. With a JACK
// server running, PipeWire on the same machine either feeds it (its nodes are JACK clients
// there already) or shares the sound card with it, and the JACK type is what records from it;
// the same sound twice in the list, through two clocks, would only invite a wrong choice.
bool listsPipeWireNodes (bool pipeWireLibrary, bool jackServerRuns);

// The JACK device type: every JACK client with audio outputs is an input device, listed as
// "JACK - client". It takes the place of the framework's JACK type. The PipeWire type is the same
// through PipeWire's JACK library: every PipeWire node with audio outputs, as "PipeWire - node",
// its ports in their places and its start times from PipeWire's graph clock as JACK's are; it
// lists nodes only while no JACK server runs (listsPipeWireNodes).
//
// A scan asks through a client of this program's own, and keeps that client for the device
// created next, which takes it over: opening a JACK client is a round trip to the server and
// closing one waits for the server's next cycle, so a device opened right after the list (as at
// the start) costs one client instead of two. Whoever scans without creating a device afterwards
// calls closeScanClient(), or the client stays until the next scan or the type's end.
class JackInputDeviceType final : public juce::AudioIODeviceType
{
public:
    // The JACK type.
    JackInputDeviceType();
    // The PipeWire type, offered while `jackType` (the JACK type of the same manager, not null,
    // which outlives it) reaches no JACK server. Its scans use the JACK type's kept client: the two
    // are scanned and their devices created by one thread at a time, as a manager's types are.
    explicit JackInputDeviceType (JackInputDeviceType* jackType);
    ~JackInputDeviceType() override;

    // Lists the clients with audio outputs, through the client kept from the scan before, or a
    // new one.
    void scanForDevices() override;
    void closeScanClient();

    // Whether this type's server runs: the client kept from a scan is open and its server has not
    // gone, or one opens now (and is kept as a scan's would be).
    bool reachesServer();

    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    static void scanShutdownCallback (jack_status_t, const char*, void* type);   // JACK's thread

    const JackServerKind server;
    JackInputDeviceType* const jackType = nullptr;   // for the PipeWire type: JACK's
    juce::StringArray inputNames;
    jack_client_t* scanClient = nullptr;   // kept from the last scan for the next device
    std::atomic<bool> scanServerGone { false };   // the kept client's server has gone

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackInputDeviceType)
};
}
