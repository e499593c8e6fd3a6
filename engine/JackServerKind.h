#pragma once

#include <juce_core/juce_core.h>

#include "engine/JackLibrary.h"

namespace engine
{
// The sound server a JACK device type reaches through its client library, as the type names it
// and its messages say it: JACK's own server, or PipeWire through PipeWire's JACK library. Any thread.
struct JackServerKind
{
    juce::String typeName;      // "JACK", "PipeWire"
    juce::String notRunning;    // "No JACK server is running"
    juce::String stopped;       // "The JACK server has stopped"
    const JackLibrary* (*library)() = nullptr;

    static JackServerKind jack();
    static JackServerKind pipeWire();
};

// The audio output ports of every client, in the server's order, as "client:port". The thread
// that owns `client`.
juce::StringArray audioOutputPorts (const JackLibrary& jack, jack_client_t* client);

// The client part of a port's full name ("client" of "client:port"). Any thread.
juce::String clientOf (const juce::String& portName);
}
