#pragma once

#include <juce_core/juce_core.h>

// The manual page's parts that come from the option table, in roff.
namespace cli
{
    // The synopsis line of "record".
    juce::String manualRecordSynopsis();

    // The list of "record"'s options, one tagged paragraph each.
    juce::String manualRecordOptions();

    // The manual page from its template: @RECORD_SYNOPSIS@ and @RECORD_OPTIONS@ filled in, and
    // every other @KEY@ given in `values` (KEY=VALUE) replaced.
    juce::String manualPage (const juce::String& pageTemplate, const juce::StringArray& values);
}
