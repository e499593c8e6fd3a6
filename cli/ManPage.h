#pragma once

#include <juce_core/juce_core.h>

#include "cli/Options.h"

// The manual page's parts that come from the command, option and exit-status tables, in roff.
namespace cli
{
    // The synopsis of every command, one after another (separated by .br).
    juce::String manualSynopsis();

    // The synopsis of one command.
    juce::String manualSynopsis (Command command);

    // The list of a command's options, one tagged paragraph each.
    juce::String manualOptions (Command command);

    // The EXIT STATUS section's list.
    juce::String manualExitStatuses();

    // The FILES section's list: each file where it is for the user running the program, its home
    // folder written as ~.
    juce::String manualFiles();

    // The ENVIRONMENT section's list.
    juce::String manualEnvironment();

    // The list of the requests serve answers.
    juce::String manualRequests();

    // The manual page from its template: @SYNOPSIS@, @EXIT_STATUS@, @FILES@, @ENVIRONMENT@,
    // @REQUESTS@ and each command's @<COMMAND>_OPTIONS@ filled in, and every other @KEY@ given in
    // `values` (KEY=VALUE) replaced.
    juce::String manualPage (const juce::String& pageTemplate, const juce::StringArray& values);
}
