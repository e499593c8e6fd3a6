#include <BuildSettings.h>
#include <cstdio>

#include "app/BrivelRecorderApplication.h"
#include "app/StartChecks.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "util/QuitSignals.h"
#include "util/StartTrace.h"

JUCE_CREATE_APPLICATION_DEFINE (BrivelRecorderApplication)

int main (int argc, char* argv[])
{
    traceStart ("main");
    blockQuitSignals();

    // A command runs without the window and never touches a display. Its arguments are read as UTF-8.
    if (cli::isCommand (argc, argv))
        return cli::run (argc, argv);

    if (const auto reason = missingDisplayReason(); reason.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\nTo record without a window: %s --help\n", BuildSettings::programName, reason.toRawUTF8(),
                      BuildSettings::programName);
        return cli::noDisplay;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
