/*
 * Describes the two sound servers and reads port names through whichever client library is passed
 * in.
 */
#include "engine/JackServerKind.h"

namespace engine
{
JackServerKind JackServerKind::jack()
{
    // Only the getter's address is stored, so making a kind loads no library.
    return { "JACK", "No JACK server is running", "The JACK server has stopped", &JackLibrary::get };
}

JackServerKind JackServerKind::pipeWire()
{
    return { "PipeWire", "PipeWire is not running", "PipeWire has stopped", &JackLibrary::pipeWire };
}

juce::StringArray audioOutputPorts (const JackLibrary& jack, jack_client_t* client)
{
    juce::StringArray names;

    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.add (juce::CharPointer_UTF8 (ports[i]));

        // The names are copied by now; the array belongs to the library's allocator.
        jack.free (ports);
    }

    return names;
}

juce::String clientOf (const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf (":", false, false);
}
}
