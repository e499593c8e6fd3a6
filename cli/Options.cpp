/*
 * Holds two tables, the commands and their options, and answers lookups in them. Both are built
 * inside a function on first use and do not change afterwards. The option table is private to this
 * file: optionsOf copies out the rows of one command, and synopsisOrder rearranges such a copy.
 * findCommand leads from a typed name to a Command, and commandInfo from there to its row. A new
 * row in the option table is enough for readArguments to accept the option, but the command's
 * parser must still read it from Given for it to have an effect.
 */
#include "cli/Options.h"

#include <BuildSettings.h>

#include "cli/ExitStatus.h"
#include "cli/ListenAddress.h"
#include "cli/OptionTexts.h"
#include "engine/Recorder.h"
#include "engine/Take.h"
#include "settings/SettingsValues.h"

namespace cli
{
    using namespace optionTexts;

    namespace
    {
        // The numbers the help names, from the constants the parsers check against.
        const juce::String listenPort = juce::String (defaultListen).fromLastOccurrenceOf (":", false, false);

        // The pre-roll's memory for an example take: 64 inputs at 48 kHz, the longest pre-roll.
        juce::String preRollMemoryExample()
        {
            // The size comes from the recorder's own calculation, so the figure in the manual
            // follows it. At the 4 bytes a sample that the text names, one second of 64 inputs at
            // 48 kHz is 64 * 48000 * 4 = 12288000 bytes, about 12.3 MB, and the total grows by
            // about that much for each second kept.
            const auto bytes = engine::Recorder::preRollBytesFor (preRollLimitSeconds, 64, 48000.0);
            // Starts in the middle of a sentence, which record's --pre-roll row begins with "Every
            // input's last S seconds, and". A megabyte is the decimal one here, 1.0e6 bytes,
            // rounded to a whole number. The int casts drop fractions, so a limit of 2.5 s would
            // read as 2, here and in preRollRange.
            return juce::String ((int) engine::Take::ringSeconds) + " more, are kept in memory while the device runs: 4 bytes a sample, "
                   + juce::String (std::llround ((double) bytes / 1.0e6)) + " MB for 64\n"
                   "inputs at 48 kHz and " + juce::String ((int) preRollLimitSeconds) + " s.";
        }

        // The folder and first file of a numbered take of the default prefix, as the recorder names
        // them, for the manual (a '-' written as roff's minus, as it is typed).
        juce::String numberedExample()
        {
            // Folder and file are both made for number 1, so that they belong to the same take,
            // and by the engine's naming functions, so that the example changes when the naming
            // does.
            const auto name = engine::takeFolderName (engine::defaultTakePrefix, 1);
            // The replacement runs over the joined path and so covers both parts: "a-1/b-2"
            // becomes "a\-1/b\-2". The result is for manual texts only, as the usage text would
            // show the backslashes; the usage line of --numbered calls takeFolderName itself for
            // that reason.
            return (name + "/" + engine::takeFileName (engine::defaultTakePrefix, 1, 0)).replace ("-", "\\-");
        }

        // Each is a single bit at the enumerator's position: devices 1, record 2, align 4, serve
        // 8, so "record | serve" is 10. report would be 16, but it has no constant here because no
        // row of the table is for it.
        constexpr unsigned devices = commandBit (Command::devices);
        constexpr unsigned record = commandBit (Command::record);
        constexpr unsigned align = commandBit (Command::align);
        constexpr unsigned serve = commandBit (Command::serve);

        // The order of the rows is the order of the lists made from them, and the order in which a
        // missing option is looked for. A name may have two rows, as --folder, --names and
        // --pre-roll do, one for record and one for serve, but the command sets of such rows must
        // not overlap: readArguments takes the first row with a matching name, so a second one for
        // the same command would be listed without deciding how the value is read. A bit in
        // requiredBy counts only if it is in commands too, since optionsOf drops the row
        // otherwise.
        const std::vector<Option>& optionTable()
        {
            // The const char* fields keep pointers and copy nothing. Literals last, and
            // bitsChoice() returns a reference to a static string, so its toRawUTF8() stays valid;
            // the pointer of a temporary string would dangle. listenPort is initialised at run
            // time, so this function must not be called from another file's static initialiser,
            // which could run before it. In the manual texts a roff request such as .B works only
            // at the start of a line, hence the line break in front of it.
            static const std::vector<Option> options {
                { "--device", "NAME", false, record | serve, record | serve,
                  "a name as \"devices\" prints it, or a part of it that matches one device",
                  "a name as\n.B devices\nprints it, the name alone, or a part that matches exactly one device.",
                  "devices" },
                { "--channels", "LIST", false, record | serve, 0,
                  "1-based channels, ranges and lists (1-8,12), or all (the default)",
                  "1-based channels, ranges and lists (1\\-8,12), or\n.B all\n(the default).", nullptr },
                { "--rate", "HZ", false, record | serve, 0,
                  "the sample rate (default: the device's current rate)",
                  "the sample rate; default the device's current rate.", nullptr },
                { "--bits", bitsChoice().toRawUTF8(), true, record | serve, 0,
                  bitsWords() + " (32: IEEE float, never clipped; default " + juce::String (defaultBits) + ")",
                  "16 and 24 are PCM; 32 is IEEE float, every sample as the device gave it, past full scale too; default "
                      + juce::String (defaultBits) + ".", nullptr },
                { "--folder", "DIR", false, record, 0,
                  "the destination folder (default: the window's recording folder)",
                  "default the documents folder's @BRIVEL_COMPANY_NAME@/@BRIVEL_PRODUCT_NAME@.", nullptr },
                { "--folder", "DIR", false, serve, serve,
                  "the folder the takes go into (made when missing)",
                  "the folder the takes go into; it is made when missing.", nullptr },
                { "--prefix", "NAME", false, record | serve, 0,
                  "the take's sub-folder and file stem (default " + juce::String (engine::defaultTakePrefix) + ")",
                  "the take's sub-folder and file stem, at most " + juce::String (engine::maxPrefixLength) + " letters, digits, '\\-' and '_'; default "
                      + engine::defaultTakePrefix + ".", nullptr },
                { "--numbered", nullptr, false, record | serve, 0,
                  "each take the next number after the prefix, in a folder of its own (" + engine::takeFolderName (engine::defaultTakePrefix, 1) + ")",
                  "number the takes: each gets one more than the highest number after the prefix in the\n"
                  "folder (whatever else is there) and a sub-folder of its own, " + numberedExample() + ", so\n"
                  "takes never meet an earlier one's files and sort in the order they were made. A take cut\n"
                  "short (a lost device, a kill) keeps its number: a restarted service goes on with the next.", nullptr },
                { "--seconds", "S", false, record, 0,
                  "stop after S seconds of audio (default: at SIGINT, SIGTERM or SIGHUP)",
                  "stop after exactly S seconds of audio. Without it the take runs until SIGINT, SIGTERM or\n"
                  "SIGHUP, which stop it and close every file with its final header.", nullptr },
                { "--overwrite", nullptr, false, record, 0,
                  "replace the files of an earlier take with the same names",
                  "replace the files of an earlier take; without it existing files are never replaced.", nullptr },
                { "--listen", "ADDR:PORT", false, serve, 0,
                  "one address and port, IPv6 in brackets (default " + juce::String (defaultListen) + "; off it, with the token)",
                  "one address and port to listen on: an IPv4 address, or an IPv6 one in brackets\n"
                  "([::1]:" + listenPort + "); default " + defaultListen + ". Lists and host names are refused. Unless every\n"
                  "socket it listens on is a loopback one, each request needs the access token.", nullptr },
                { "--new-token", nullptr, false, serve, 0,
                  "replace the access token with a new one (the old one stops working)",
                  "replace the access token with a new random one, owner-only, and print it once; the old\n"
                  "one stops working. Also the way to mend a token file that others can read or that\n"
                  "belongs to another user.", nullptr },
                { "--bwf", nullptr, false, record | serve, 0,
                  "Broadcast Wave: each file carries the take's start time (see \"align\")",
                  "write Broadcast Wave files: each carries a bext chunk with the take's start time (the\n"
                  "device's clock at the first sample, as samples since local midnight), the date and time,\n"
                  "and the device and input it came from, and an iXML chunk with the local time's offset from\n"
                  "UTC at that instant. Takes from several recorders, in any zones, then line up with\n"
                  ".BR align .", nullptr },
                { "--names", "LIST", false, record, 0,
                  "channels' names, lowest channel first (\"Kick,,Vox 1\"), written into their files",
                  "names of the channels, separated by commas, lowest channel first: the first name goes to\n"
                  "the lowest channel of\n.BR \\-\\-channels ,\nthe next to the next one up, and so on; an empty one leaves its channel\n"
                  "unnamed. Each file of a named channel carries its name (at most " + juce::String (maxTrackNameLength) + " characters, no control\n"
                  "characters) and number in an iXML chunk, which audio editors show as the track's name; the\n"
                  "file names stay as they are.", nullptr },
                { "--scene", "S", false, record, 0,
                  "the take's scene, at most " + juce::String (engine::maxSceneCharacters) + " characters (implies --bwf)",
                  "the take's scene (at most " + juce::String (engine::maxSceneCharacters) + " characters, no control characters), written into the\n"
                  "iXML chunk of each of its files; implies\n.BR \\-\\-bwf .\n"
                  "DAWs and field recorders' tools show it with the take.", nullptr },
                { "--note", "TEXT", false, record, 0,
                  "a note on the take, at most " + juce::String (engine::maxNoteCharacters) + " characters (implies --bwf)",
                  "a note on the take (at most " + juce::String (engine::maxNoteCharacters) + " characters; line breaks and tabs allowed, no other\n"
                  "control characters), written into the iXML chunk of each of its files; implies\n.BR \\-\\-bwf .\n"
                  "The scene, note and circle can be changed after the take through\n.BR serve 's\nAPI.", nullptr },
                { "--circled", nullptr, false, record, 0,
                  "mark the take circled, a good one (implies --bwf)",
                  "mark the take circled (iXML's CIRCLED), as a good one; implies\n.BR \\-\\-bwf .", nullptr },
                { "--names", "LIST", false, serve, 0,
                  "names of the channels, lowest channel first, kept for the next runs",
                  "names of the channels, separated by commas, lowest channel first, as for\n"
                  ".BR record .\nThey replace the names saved for those channels (an empty one removes it) and\n"
                  "are kept, by channel number, in serve-settings.xml beside the access token: a later\n"
                  ".B serve\nwithout\n.B \\-\\-names\nnames the channels as before.", nullptr },
                { "--pre-roll", "S", false, record, 0,
                  "begin the take S seconds before it starts (" + preRollRange() + ", fractions allowed; default 0)",
                  "begin the take S seconds (" + preRollRange() + ", fractions such as 0.5 allowed; default 0) before it\n"
                  "starts, from the audio the device delivered just before: the command waits until the\n"
                  "device has delivered that much, then starts the take. The files hold the pre-roll and\n"
                  "then\n.B \\-\\-seconds\nof audio, and their start time (\n.BR \\-\\-bwf )\nis the pre-roll's first sample. Every input's last S seconds,\n"
                  "and " + preRollMemoryExample(), nullptr },
                { "--pre-roll", "S", false, serve, 0,
                  "begin each take S seconds before Record (" + preRollRange() + ", fractions allowed), kept for the next runs",
                  "begin each take S seconds (" + preRollRange() + ", fractions such as 0.5 allowed) before Record, from the\n"
                  "audio the device delivered just before; the page changes it between takes. Kept in\n"
                  "serve-settings.xml beside the channels' names: a later\n.B serve\nwithout\n.B \\-\\-pre-roll\n"
                  "uses it again (0 at first). A take started before the device has delivered that much (just\n"
                  "after it opened) begins at its first sample and says so. The memory it takes is that of\n"
                  ".BR record 's.", nullptr },
                { "--json", nullptr, false, devices, 0,
                  "the list as JSON",
                  "prints the list as JSON.", nullptr },
                { "--trim", nullptr, false, align, 0,
                  "copies of every file, cut to the stretch all takes share",
                  "writes copies of every file, all from the latest start to the earliest end, one folder per\n"
                  "take; nothing is replaced.", nullptr },
                { "--same-zone", nullptr, false, align, 0,
                  "line up by the files' local times, all taken as one zone (for takes without one)",
                  "takes made before the files carried their zone, or by other recorders, have none: with several\n"
                  "such takes\n.B align\nrefuses to guess (status " + juce::String ((int) usageError) + "). This option says the recorders' clocks were all in\n"
                  "one zone: every take is then lined up by its local start time, any zone it carries unused.", nullptr },
                { "--out", "DIR", false, align, 0,
                  "where --trim writes its copies (default ./" + juce::String (defaultAlignOut) + ")",
                  "the folder the copies of\n.B \\-\\-trim\ngo into; default\n.IR ./" + juce::String (defaultAlignOut) + " .", nullptr },
            };
            return options;
        }
    }

    // operands is more than help text: readArguments accepts bare words only where it is not
    // nullptr, which is for align and report. The text itself is not parsed, so "DIR..." sets no
    // count; parseAlignOptions and parseReportOptions check how many were given. Each Command
    // needs a row here, or commandInfo cannot find it.
    const std::vector<CommandInfo>& commands()
    {
        // Static, so that the references commandInfo returns into it hold until the program ends.
        static const std::vector<CommandInfo> all {
            { Command::devices, "devices", nullptr, "input devices: type, name, inputs, sample rates" },
            { Command::record, "record", nullptr, "one take with the same files as the window" },
            { Command::align, "align", "DIR...", "line up takes made with --bwf by their start times" },
            { Command::serve, "serve", nullptr, "a web page and an HTTP API for takes" },
            { Command::report, "report", "DIR", "the sound report of the takes in DIR, as CSV on standard output" },
        };
        return all;
    }

    // Compares the whole name, case included: "record" is found, "Record" and "rec" are not.
    std::optional<Command> findCommand (const juce::String& name)
    {
        for (const auto& c : commands())
            if (name == c.name)
                return c.command;
        // An unknown or empty name is no error at this level: the caller gets an empty optional
        // and decides what to do.
        return {};
    }

    // The caller gets its own vector and may reorder it, as synopsisOrder does. The const char*
    // fields of the copied rows still point at the texts the table uses.
    std::vector<Option> optionsOf (Command command)
    {
        std::vector<Option> options;
        // For record the bit is 2: the --bits row, with 10 for record and serve, stays as 10 & 2
        // is 2, while serve's own --folder row drops out as 8 & 2 is 0. This test is what leaves
        // one row for a name that has two. For report no row passes, so the list is empty and
        // readArguments refuses whatever begins with '-'.
        for (const auto& option : optionTable())
            if ((option.commands & commandBit (command)) != 0)
                options.push_back (option);
        return options;
    }

    std::vector<Option> synopsisOrder (Command command)
    {
        // Works on the copy, so the table and the lists made by optionsOf keep their order.
        auto options = optionsOf (command);
        // The stable form keeps table order within both groups, which std::partition does not
        // promise. For serve, --device and --folder are needed, so --folder moves up past
        // --channels, --rate and --bits to second place. For record only --device is needed and it
        // stands first already, so nothing moves.
        std::stable_partition (options.begin(), options.end(),
                               [command] (const Option& o) { return (o.requiredBy & commandBit (command)) != 0; });
        return options;
    }

    // Searches by the command field and does not use the enumerator as an index, so the rows may
    // stand in another order than the enum without harm.
    const CommandInfo& commandInfo (Command command)
    {
        for (const auto& c : commands())
            if (c.command == command)
                return c;
        // Reached only for a Command without a row, and each of the present ones has one. A debug
        // build asserts here; a release build goes on with the first row, "devices", since a
        // reference has to be returned.
        jassertfalse;
        return commands().front();
    }
}
