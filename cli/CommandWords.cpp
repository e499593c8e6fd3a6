/*
 * Writes messages to standard error, leaving standard output to results; the two functions that
 * stand for an outcome also return its status, so a caller can report and leave in one statement.
 */
#include "cli/CommandWords.h"

#include <BuildSettings.h>
#include <cstdio>

namespace cli
{
    void printError (const juce::String& message)
    {
        std::fprintf (stderr, "%s: %s\n", BuildSettings::programName, message.toRawUTF8());
    }

    int refuse (const juce::String& message)
    {
        printError (message);
        std::fprintf (stderr, "Try \"%s --help\".\n", BuildSettings::programName);
        return usageError;
    }

    int interruptedBeforeTheTake()
    {
        printError ("stopped by a signal before the take started: nothing was recorded");
        return interrupted;
    }
}
