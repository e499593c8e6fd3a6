#include <cstdio>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StartChecks.h"
#include "support/TempHome.h"

int main (int argc, char** argv)
{
    const bool deathTest = runsOneDeathTest (argc, argv);   // before gtest takes its flags out of argv
    ::testing::InitGoogleTest (&argc, argv);

    // The window's tests draw real components: without a display they cannot run at all (listing
    // them, as the build does, needs none).
    if (const auto reason = ::testing::GTEST_FLAG (list_tests) ? juce::String() : missingDisplayReason(); reason.isNotEmpty())
    {
        std::fprintf (stderr, "window_tests: %s\n", reason.toRawUTF8());
        return 1;
    }

    // Tests never see the real home folder: settings and recordings go to a temporary one.
    TempHome home (deathTest);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    return result;
}
