#pragma once

#include <BuildSettings.h>
#include <juce_core/juce_core.h>

#include "cli/Options.h"
#include "present/TakeTexts.h"
#include "util/PreRoll.h"

// The words that the option table's prose, the reader's refusals and the usage text share, made
// from the constants the parsers check against, so that the help names the bounds they enforce.
// The command line's own (not for the other front ends).
namespace cli::optionTexts
{
    inline juce::String program() { return BuildSettings::programName; }

    inline constexpr double preRollLimitSeconds = maxPreRollSeconds;

    inline const juce::String& preRollRange()
    {
        static const juce::String range = "0 to " + juce::String ((int) preRollLimitSeconds);
        return range;
    }

    inline const juce::String& bitsChoice()
    {
        static const juce::String choice = []
        {
            juce::StringArray depths;
            for (const int bits : takeBitDepths)
                depths.add (juce::String (bits));
            return depths.joinIntoString ("|");
        }();
        return choice;
    }

    // "16, 24 or 32"
    inline const juce::String& bitsWords()
    {
        static const juce::String words = bitDepthsText();
        return words;
    }
}
