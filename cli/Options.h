#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "cli/CommandWords.h"
#include "engine/TakeNaming.h"
#include "engine/TakeTypes.h"
#include "engine/TakeNotes.h"

// The commands and their options, in one table from which the parsers, the usage text and the
// manual page's synopsis and option lists are all made, and the plain parsing of them. No device
// and no file is touched here.
namespace cli
{
    enum class Command
    {
        devices,
        record,
        align,
        serve,
        report
    };

    // A set of commands.
    constexpr unsigned commandBit (Command c) { return 1u << (unsigned) c; }

    // One command without a window.
    struct CommandInfo
    {
        Command command;
        const char* name;        // "record"
        const char* operands;    // what follows it besides options ("DIR..."), or nullptr
        const char* summary;     // its line in the usage text
    };

    // Every command, in the order the usage text and the manual give them.
    const std::vector<CommandInfo>& commands();

    // The command a first argument names.
    std::optional<Command> findCommand (const juce::String& name);

    // A command's row of the table.
    const CommandInfo& commandInfo (Command command);

    // One option of one or more commands. An option whose meaning differs between commands has a
    // row for each.
    struct Option
    {
        const char* name;         // "--device"
        const char* value;        // what follows it: a metavariable ("NAME"), a literal choice
                                  // ("16|24", literalValue), or nullptr for a flag
        bool literalValue;
        unsigned commands;        // the commands that take it (commandBit)
        unsigned requiredBy;      // the commands that need it
        juce::String usage;       // its line in the usage text
        juce::String manual;      // its paragraph in the manual page (roff)
        const char* seeCommand;   // where "--name is needed" points to when a command lacks it
                                  // (the command that lists the values), or nullptr
    };

    // The options of one command, in table order.
    std::vector<Option> optionsOf (Command command);

    // The options of one command as its synopsis lists them: the ones it needs first.
    std::vector<Option> synopsisOrder (Command command);

    // The bit depths --bits takes (16 and 24-bit PCM, 32-bit IEEE float), and the one without it.
    using engine::takeBitDepths;
    inline constexpr int defaultBits = engine::defaultTakeBits;

    // What the commands that record (record, serve) are asked for alike. Texts whose meaning
    // depends on the device (the channel list, the rate) are checked once the device is known.
    struct TakeOptions
    {
        juce::String device;
        juce::String channels { "all" };     // serve: ticked at the start
        juce::String rate;                   // empty: the device's current rate
        int bits = defaultBits;
        juce::String prefix { engine::defaultTakePrefix };
        bool numbered = false;               // --numbered: each take after the prefix's highest number
        bool broadcastWave = false;          // --bwf
        std::optional<std::vector<juce::String>> trackNames;   // --names, in the order of the channels
                                                               // chosen; none when not given
        std::optional<double> preRoll;       // --pre-roll, seconds (0 .. Recorder::maxPreRollSeconds);
                                             // none when not given
    };

    // What "record" was asked for.
    struct RecordOptions : TakeOptions
    {
        std::optional<juce::String> folder;  // as given; none: the window's recording folder
        double seconds = 0.0;                // 0: until a quit signal
        bool overwrite = false;
        engine::TakeNotes notes;             // --scene, --note, --circled (only with --bwf)
    };

    inline constexpr const char* defaultListen = "127.0.0.1:8765";

    // What "serve" was asked for.
    struct ServeOptions : TakeOptions
    {
        juce::String folder;
        juce::String listen { defaultListen };   // one IPv4 address, or IPv6 in brackets, and a port
        bool newToken = false;                    // --new-token: replace the access token
    };

    inline constexpr const char* defaultAlignOut = "aligned";   // --out, under the current folder

    // What "align" was asked for.
    struct AlignOptions
    {
        juce::StringArray folders;
        bool trim = false;
        bool sameZone = false;   // the takes' local clocks were all in one zone
        juce::String out { defaultAlignOut };
    };

    // What "devices" was asked for.
    struct DevicesOptions
    {
        bool json = false;
    };

    // What "report" was asked for.
    struct ReportOptions
    {
        juce::String folder;
    };

    // Each reads the arguments after its command's name (args[0]). Both "--name VALUE" and
    // "--name=VALUE" are read.
    std::variant<RecordOptions, OptionError> parseRecordOptions (const juce::ArgumentList& args);
    std::variant<ServeOptions, OptionError> parseServeOptions (const juce::ArgumentList& args);
    std::variant<AlignOptions, OptionError> parseAlignOptions (const juce::ArgumentList& args);
    std::variant<DevicesOptions, OptionError> parseDevicesOptions (const juce::ArgumentList& args);
    std::variant<ReportOptions, OptionError> parseReportOptions (const juce::ArgumentList& args);

    // The text of --help.
    juce::String usageText();
}
