#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <variant>
#include <vector>

#include "cli/CommandWords.h"

// The options of "record" (one table, from which the parser, the usage text and the manual page's
// option list are all made) and the plain parsing of them. No device and no file is touched here.
namespace cli
{
    // One option of "record".
    struct Option
    {
        const char* name;         // "--device"
        const char* value;        // what follows it: a metavariable ("NAME"), a literal choice
                                  // ("16|24", literalValue), or nullptr for a flag
        bool literalValue;
        bool required;
        const char* usage;        // its line in the usage text
        const char* manual;       // its paragraph in the manual page (roff)
    };

    // Every option of "record", in the order the usage text and the manual give them.
    const std::vector<Option>& recordOptions();

    // What "record" was asked for. Texts whose meaning depends on the device (the channel list,
    // the rate) are checked once the device is known.
    struct RecordOptions
    {
        juce::String device;
        juce::String channels { "all" };
        juce::String rate;                   // empty: the device's current rate
        int bits = 24;
        juce::String prefix { "Track" };
        std::optional<juce::String> folder;  // as given; none: the window's recording folder
        double seconds = 0.0;                // 0: until a quit signal
        bool overwrite = false;
        bool broadcastWave = false;          // --bwf
    };

    // Reads the arguments after "record" (args[0] is "record"). Both "--device NAME" and
    // "--device=NAME" are read.
    std::variant<RecordOptions, OptionError> parseRecordOptions (const juce::ArgumentList& args);

    // The text of --help.
    juce::String usageText();
}
