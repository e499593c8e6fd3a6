#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <unistd.h>

#include "engine/JackLibrary.h"

// A JACK server of the test's own (the dummy back-end, no sound card), named uniquely and made
// the default for this process's clients; stopped by its process when the object goes.
class JackServer final
{
public:
    explicit JackServer (int rate = 48000, int period = 256)
    {
        jack = JackLibrary::get();
        const auto jackd = juce::File ("/usr/bin/jackd");
        if (jack == nullptr || ! jackd.existsAsFile())
            return;

        name = "brivel-test-" + juce::String (getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

        if (! process.start (juce::StringArray { jackd.getFullPathName(), "-n", name, "--no-realtime", "-d", "dummy",
                                                 "-r", juce::String (rate), "-p", juce::String (period), "-C", "0", "-P", "0" },
                             0))
            return;

        // Up when a client can connect; at most ten seconds.
        for (int i = 0; i < 200 && ! running; ++i)
        {
            jack_status_t status {};
            if (auto* client = jack->clientOpen ("brivel-test-probe", JackNoStartServer, &status))
            {
                jack->clientClose (client);
                running = true;
            }
            else
            {
                juce::Thread::sleep (50);
            }
        }
    }

    ~JackServer()
    {
        if (process.isRunning())
            (void) process.kill();
        unsetenv ("JACK_DEFAULT_SERVER");
    }

    // Stops the server at once, as a crash would.
    void kill() { (void) process.kill(); }

    const JackLibrary* jack = nullptr;
    juce::String name;
    bool running = false;

private:
    juce::ChildProcess process;
};
