/*
 * Turns the arguments of one command into its filled options struct, or into the first refusal
 * met. Each public parser hands parseCommand a lambda: readArguments first sorts the arguments
 * into a Given, by the rows optionsOf picks for the command, and the lambda then converts and
 * checks the texts found there. The lambdas of record and serve both begin with readTakeOptions
 * and go on with what is theirs alone. A field whose option was not given keeps its default from
 * Options.h, and an OptionError at any step ends the reading, so one problem is reported at a
 * time.
 */
#include "cli/Options.h"

#include "cli/ListenAddress.h"
#include "cli/OptionTexts.h"
#include "engine/TakeNaming.h"
#include "settings/SettingsValues.h"
#include "util/DecimalNumber.h"

// The reader of a command's arguments, by the option table, and the parsers of their values.
namespace cli
{
    using namespace optionTexts;

    namespace
    {
        // The options a command was given, by name (the first of each counts), and its operands.
        struct Given
        {
            std::map<juce::String, juce::String> values;
            juce::StringArray operands;

            // A flag is stored with an empty text, so only has() tells a given flag from a missing
            // one: operator[] gives an empty text for both.
            bool has (const char* name) const { return values.count (name) > 0; }
            juce::String operator[] (const char* name) const { return has (name) ? values.at (name) : juce::String(); }
        };

        // Walks the arguments once and looks for missing options only after that, so an unknown
        // argument is reported before a missing one.
        std::variant<Given, OptionError> readArguments (Command command, const juce::ArgumentList& args)
        {
            // Only this command's rows, so another command's option is as unknown here as a
            // misspelt one: "devices --bwf" is refused.
            const auto options = optionsOf (command);
            const bool takesOperands = commandInfo (command).operands != nullptr;
            Given given;

            for (int i = 1; i < args.size(); ++i)
            {
                const auto& text = args[i].text;
                // A text without '=' stays whole, so "--bits=24" and "--bits" both give "--bits".
                // The cut is at the first '=', and later ones belong to the value: "--note=a=b"
                // gives "a=b".
                const auto name = text.upToFirstOccurrenceOf ("=", false, false);
                const auto option = std::find_if (options.begin(), options.end(), [&] (const Option& o) { return name == o.name; });

                if (option == options.end())
                {
                    // An operand is kept whole, with any '=' in it. A leading '-' is refused even
                    // where operands are allowed, so a mistyped option is not taken for a folder.
                    if (takesOperands && ! text.startsWith ("-"))
                    {
                        given.operands.add (text);
                        continue;
                    }
                    return OptionError { "unknown argument \"" + text + "\"" };
                }

                juce::String value;
                if (option->value != nullptr)
                {
                    // An argument with an '=' carries its own value and leaves the next one alone:
                    // "--rate=" is refused even when a number follows. Without an '=' the next
                    // argument is the value whatever it starts with, and ++i keeps the loop from
                    // reading it again as an option.
                    if (text.containsChar ('='))
                        value = text.fromFirstOccurrenceOf ("=", false, false);
                    else if (i + 1 < args.size())
                        value = args[++i].text;

                    // Also catches an option that comes last with nothing after it. From here on,
                    // a value option that has() reports has a text that is not empty.
                    if (value.isEmpty())
                        return OptionError { name + " needs a value" };
                }
                // emplace leaves an existing entry alone: "--bits 16 --bits 24" gives 16. The
                // repeat still had to bring a value, but the checks that follow do not see it.
                given.values.emplace (name, value);
            }

            // Goes in table order, so "serve" without any options hears about --device first, and
            // about --folder only once that is given.
            for (const auto& option : options)
                if ((option.requiredBy & commandBit (command)) != 0 && ! given.has (option.name))
                    return OptionError { juce::String (option.name) + " is needed"
                                         + (option.seeCommand != nullptr ? " (see \"" + program() + " " + option.seeCommand + "\")" : juce::String()) };

            return given;
        }

        // The options record and serve share.
        std::optional<OptionError> readTakeOptions (const Given& given, TakeOptions& options)
        {
            options.device = given["--device"];
            options.broadcastWave = given.has ("--bwf");
            options.numbered = given.has ("--numbered");

            // The has() tests protect the defaults: assigning the empty text of an absent option
            // would wipe out "all".
            if (given.has ("--channels"))
                options.channels = given["--channels"];

            if (given.has ("--rate"))
                options.rate = given["--rate"];

            if (given.has ("--bits"))
            {
                const auto text = given["--bits"];
                options.bits = text.getIntValue();
                // getIntValue stops at the first character that is no digit, so "24bit" reads as
                // 24 and passes the depth test; containsOnly is what refuses it.
                if (! engine::isTakeBitDepth (options.bits) || ! text.containsOnly ("0123456789"))
                    return OptionError { "--bits must be " + bitsWords() + ", not \"" + text + "\"" };
            }

            if (given.has ("--names"))
            {
                juce::String refusal;
                // The names are still a plain list here. record ties them to channel numbers
                // later, once the device and its channels are chosen.
                options.trackNames = engine::parseTrackNames (given["--names"], refusal);
                if (! options.trackNames)
                    return OptionError { "--names: " + refusal };
            }

            if (given.has ("--pre-roll"))
            {
                const auto text = given["--pre-roll"];
                const auto seconds = parseDecimal (text, 0.0, preRollLimitSeconds);
                if (! seconds)
                    return OptionError { "--pre-roll must be a number of seconds from " + preRollRange() + ", not \"" + text + "\"" };
                // A given 0 is stored as 0.0, which differs from the empty optional of an option
                // not given.
                options.preRoll = *seconds;
            }

            if (given.has ("--prefix"))
                options.prefix = given["--prefix"];
            // Checked whether or not --prefix was given, so a default that broke the prefix rules
            // would be refused here too.
            if (! engine::isGivenPrefix (options.prefix))
                return OptionError { engine::prefixRefusal (options.prefix) };
            return {};
        }

        // Reads a command's arguments, then has `fill` turn them into its options (or a refusal).
        template <typename Options, typename Fill>
        std::variant<Options, OptionError> parseCommand (Command command, const juce::ArgumentList& args, Fill&& fill)
        {
            // This has to come first: fill may then count on the needed options being there, and
            // std::get below cannot throw, as the error case has returned.
            auto read = readArguments (command, args);
            if (auto* error = std::get_if<OptionError> (&read))
                return *error;

            Options options;
            if (std::optional<OptionError> error = fill (std::get<Given> (read), options))
                return *error;
            return options;
        }

        std::optional<OptionError> checkFolder (const juce::String& folder)
        {
            if (! isAcceptableFolderPath (folder))
                return OptionError { "the folder path is longer than the system allows" };
            return {};
        }
    }

    std::variant<RecordOptions, OptionError> parseRecordOptions (const juce::ArgumentList& args)
    {
        return parseCommand<RecordOptions> (Command::record, args, [] (const Given& given, RecordOptions& options) -> std::optional<OptionError>
        {
            if (auto error = readTakeOptions (given, options))
                return error;
            options.overwrite = given.has ("--overwrite");
            // numbered is set by readTakeOptions, so this test must stay after that call.
            if (options.overwrite && options.numbered)
                return OptionError { "--overwrite does not go with --numbered: a numbered take never replaces another" };

            options.notes = { given["--scene"], given["--note"], given.has ("--circled") };
            // The word "scene" in the problem's text decides which option the refusal names, so
            // rewording takeNotesProblem can change the prefix.
            if (const auto problem = engine::takeNotesProblem (options.notes); problem.isNotEmpty())
                return OptionError { (problem.contains ("scene") ? "--scene: " : "--note: ") + problem };
            // The notes go into the Broadcast Wave files' iXML chunk: asking for them asks for those.
            if (given.has ("--scene") || given.has ("--note") || given.has ("--circled"))
                options.broadcastWave = true;

            if (given.has ("--seconds"))
            {
                const auto text = given["--seconds"];
                const auto seconds = parseDecimal (text, 0.0, std::numeric_limits<double>::max());
                // 0 needs its own test, as the range above starts there and a stored 0.0 would
                // mean a take without a set length.
                if (! seconds || *seconds <= 0.0)
                    return OptionError { "--seconds must be a positive number, not \"" + text + "\"" };
                options.seconds = *seconds;
            }

            if (given.has ("--folder"))
            {
                options.folder = given["--folder"];
                return checkFolder (*options.folder);
            }
            return {};
        });
    }

    std::variant<ServeOptions, OptionError> parseServeOptions (const juce::ArgumentList& args)
    {
        return parseCommand<ServeOptions> (Command::serve, args, [] (const Given& given, ServeOptions& options) -> std::optional<OptionError>
        {
            if (auto error = readTakeOptions (given, options))
                return error;

            options.folder = given["--folder"];
            if (auto error = checkFolder (options.folder))
                return error;

            options.newToken = given.has ("--new-token");
            if (given.has ("--listen"))
                options.listen = given["--listen"];
            // listen holds a text in either case, so the default address goes through the same
            // check as a given one.
            if (const auto refusal = listenRefusal (options.listen); refusal.isNotEmpty())
                return OptionError { "--listen " + refusal };
            return {};
        });
    }

    std::variant<AlignOptions, OptionError> parseAlignOptions (const juce::ArgumentList& args)
    {
        return parseCommand<AlignOptions> (Command::align, args, [] (const Given& given, AlignOptions& options) -> std::optional<OptionError>
        {
            options.folders = given.operands;
            options.trim = given.has ("--trim");
            options.sameZone = given.has ("--same-zone");
            if (given.has ("--out"))
                options.out = given["--out"];

            // requiredBy in the option table covers options only, so the number of operands is
            // checked here.
            if (options.folders.isEmpty())
                return OptionError { "align needs at least one folder of takes" };

            // options.out starts as "aligned" and cannot show whether --out was given, hence the
            // question to given.
            if (given.has ("--out") && ! options.trim)
                return OptionError { "--out goes with --trim" };
            return {};
        });
    }

    std::variant<DevicesOptions, OptionError> parseDevicesOptions (const juce::ArgumentList& args)
    {
        return parseCommand<DevicesOptions> (Command::devices, args, [] (const Given& given, DevicesOptions& options) -> std::optional<OptionError>
        {
            // Nothing is left to refuse at this point: "devices x" has already failed in
            // readArguments, as the command takes no operands.
            options.json = given.has ("--json");
            return {};
        });
    }

    std::variant<ReportOptions, OptionError> parseReportOptions (const juce::ArgumentList& args)
    {
        return parseCommand<ReportOptions> (Command::report, args, [] (const Given& given, ReportOptions& options) -> std::optional<OptionError>
        {
            // Refuses none as well as two or more, so operands[0] below exists.
            if (given.operands.size() != 1)
                return OptionError { "report needs one folder of takes" };
            options.folder = given.operands[0];
            return checkFolder (options.folder);
        });
    }
}
