#include "cli/CommandWords.h"

#include <cstdio>

namespace cli
{
    void printError (const juce::String& message)
    {
        std::fprintf (stderr, "brivel-recorder: %s\n", message.toRawUTF8());
    }

    int refuse (const juce::String& message)
    {
        printError (message);
        std::fprintf (stderr, "Try \"brivel-recorder --help\".\n");
        return usageError;
    }

    int interruptedBeforeTheTake()
    {
        printError ("stopped by a signal before the take started: nothing was recorded");
        return interrupted;
    }
}
