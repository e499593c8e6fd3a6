#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <variant>
#include <vector>

// The command line's words: its exit statuses, the options of "record" (one table, from which
// the parser, the usage text and the manual page's option list are all made) and the plain
// parsing of them. No device and no file is touched here.
namespace cli
{
    // Exit statuses.
    enum Status
    {
        ok = 0,
        usageError = 2,
        deviceError = 3,
        fileError = 4,
        takeFailed = 5,
        interrupted = 6,     // a quit signal came before the take's first sample: nothing was recorded
        deviceLost = 7       // the device stopped delivering audio during the take
    };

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

    // "brivel-recorder: message" on standard error.
    void printError (const juce::String& message);

    // A usage error on standard error, with a pointer to --help. Returns usageError.
    int refuse (const juce::String& message);

    // A usage error, with its text.
    struct OptionError
    {
        juce::String message;
    };

    // Reads the arguments after "record" (args[0] is "record"). Both "--device NAME" and
    // "--device=NAME" are read.
    std::variant<RecordOptions, OptionError> parseRecordOptions (const juce::ArgumentList& args);

    // The text of --help.
    juce::String usageText();

    // "1-8,12" or "all" (1-based, ascending, no repeats) as 0-based channels of a device with
    // numInputs inputs; nothing, with the reason, when the text is not such a list or names a
    // channel the device does not have.
    std::optional<std::vector<int>> parseChannels (const juce::String& text, int numInputs, juce::String& error);
}
