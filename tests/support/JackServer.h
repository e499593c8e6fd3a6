#pragma once

#include <juce_core/juce_core.h>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

#include "engine/JackLibrary.h"

// A JACK server of the test's own (the dummy back-end, no sound card), named uniquely and made
// the default for this process's clients; stopped by its process when the object goes.
class JackServer final
{
public:
    explicit JackServer (int rate = 48000, int period = 256)
    {
        jack = engine::JackLibrary::get();
        const auto jackd = juce::File ("/usr/bin/jackd");
        if (jack == nullptr || ! jackd.existsAsFile())
            return;

        name = "brivel-test-" + juce::String (getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // setpriv gives the server a parent-death signal that survives its exec: a test program
        // that crashes or is killed does not leave its server running.
        args = { "/usr/bin/setpriv", "--pdeathsig", "KILL", "--", jackd.getFullPathName(), "-n", name, "--no-realtime", "-d", "dummy",
                 "-r", juce::String (rate), "-p", juce::String (period), "-C", "0", "-P", "0" };
        running = spawn();
    }

    // Stopped as it should be (SIGTERM), so that it leaves nothing behind for the next one.
    ~JackServer()
    {
        stop (SIGTERM);

        // A server killed keeps its entry in the machine's JACK server registry, which holds
        // only a few: the same name started and stopped again frees it.
        if (killed && spawn())
            stop (SIGTERM);

        unsetenv ("JACK_DEFAULT_SERVER");
    }

    // Stops the server at once, as a crash would.
    void kill()
    {
        stop (SIGKILL);
        killed = true;
    }

    const engine::JackLibrary* jack = nullptr;
    juce::String name;
    bool running = false;

private:
    // Starts jackd; true once a client can connect (at most twenty seconds).
    bool spawn()
    {
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (const_cast<char*> (arg.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
        {
            pid = 0;
            return false;
        }

        for (int i = 0; i < 400; ++i)
        {
            jack_status_t status {};
            if (auto* client = jack->clientOpen ("brivel-test-probe", JackNoStartServer, &status))
            {
                jack->clientClose (client);
                return true;
            }
            juce::Thread::sleep (50);
        }
        return false;
    }

    void stop (int signal)
    {
        if (pid <= 0)
            return;

        ::kill (pid, signal);
        int status = 0;
        (void) waitpid (pid, &status, 0);
        pid = 0;
    }

    juce::StringArray args;
    pid_t pid = 0;
    bool killed = false;
};
