#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/LateTestWatch.h"
#include "support/TempHome.h"

namespace
{
    // JACK keeps its servers' state in /dev/shm, and a server that was killed (as one test does)
    // leaves it behind: JACK then refuses new servers after a few. As root the tests take a
    // /dev/shm of their own, in a mount namespace of their own, before any thread starts; else
    // the JACK tests may skip.
    void useOwnSharedMemory()
    {
        if (geteuid() != 0 || unshare (CLONE_NEWNS) != 0)
            return;

        if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            (void) mount ("tmpfs", "/dev/shm", "tmpfs", 0, "size=256m");
    }
}

// The tests that need no display (the engine's, the commands', the front ends' texts and the
// remote library's): no GUI module; the engine's events arrive through the message loop of juce_events.
int main (int argc, char** argv)
{
    useOwnSharedMemory();
    const bool deathTest = runsOneDeathTest (argc, argv);   // before gtest takes its flags out of argv
    ::testing::InitGoogleTest (&argc, argv);

    // Tests never see the real home folder.
    TempHome home (deathTest);
    juce::ScopedJuceInitialiser_GUI initialiser;   // in juce_events: the message manager only

    const int result = LateTestWatch::runAllTests (std::chrono::seconds (90));   // CTest gives each test 120 s
    return result;
}
