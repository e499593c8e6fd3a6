#include <BuildSettings.h>
#include <csignal>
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

    // A write to a connection whose far end has gone (the X display, a closed pipe on standard
    // output, a web client) fails with EPIPE and is handled where it is made: the signal would end
    // the program with a take open, its files never closed. (The JACK library ignores it too, but
    // only from its first client on: a display lost earlier killed the window.)
    std::signal (SIGPIPE, SIG_IGN);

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
