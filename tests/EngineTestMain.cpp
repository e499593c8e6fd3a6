#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TempHome.h"

// The engine's tests: no GUI module, no display; the engine's events arrive through the message
// loop of juce_events.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Tests never see the real home folder.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI initialiser;   // in juce_events: the message manager only
    return RUN_ALL_TESTS();
}
