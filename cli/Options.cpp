#include "cli/Options.h"

#include <cstdio>

#include "settings/SettingsValues.h"

namespace cli
{
    const std::vector<Option>& recordOptions()
    {
        static const std::vector<Option> options {
            { "--device", "NAME", false, true,
              "a name as \"devices\" prints it, or a part of it that matches one device",
              "a name as\n.B devices\nprints it, the name alone, or a part that matches exactly one device." },
            { "--channels", "LIST", false, false,
              "1-based channels, ranges and lists (1-8,12), or all (the default)",
              "1-based channels, ranges and lists (1\\-8,12), or\n.B all\n(the default)." },
            { "--rate", "HZ", false, false,
              "the sample rate (default: the device's current rate)",
              "the sample rate; default the device's current rate." },
            { "--bits", "16|24", true, false,
              "16 or 24 (default 24)",
              "default 24." },
            { "--folder", "DIR", false, false,
              "the destination folder (default: the window's recording folder)",
              "default the documents folder's @BRIVEL_COMPANY_NAME@/@BRIVEL_PRODUCT_NAME@." },
            { "--prefix", "NAME", false, false,
              "the take's sub-folder and file stem (default Track)",
              "the take's sub-folder and file stem, at most 20 letters, digits, '\\-' and '_'; default Track." },
            { "--seconds", "S", false, false,
              "stop after S seconds of audio (default: at SIGINT, SIGTERM or SIGHUP)",
              "stop after exactly S seconds of audio. Without it the take runs until SIGINT, SIGTERM or\n"
              "SIGHUP, which stop it and close every file with its final header." },
            { "--overwrite", nullptr, false, false,
              "replace the files of an earlier take with the same names",
              "replace the files of an earlier take; without it existing files are never replaced." },
            { "--bwf", nullptr, false, false,
              "Broadcast Wave: each file carries the take's start time (see \"align\")",
              "write Broadcast Wave files: each carries a bext chunk with the take's start time (the\n"
              "device's clock at the first sample, as samples since local midnight), the date and time,\n"
              "and the device and input it came from. Takes from several recorders then line up with\n"
              ".BR align ." },
        };
        return options;
    }

    namespace
    {
        const Option* findOption (const juce::String& name)
        {
            for (const auto& option : recordOptions())
                if (name == option.name)
                    return &option;
            return nullptr;
        }
    }

    std::variant<RecordOptions, OptionError> parseRecordOptions (const juce::ArgumentList& args)
    {
        for (int i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto* option = findOption (arg.text.upToFirstOccurrenceOf ("=", false, false));

            if (option == nullptr)
                return OptionError { "unknown argument \"" + arg.text + "\"" };

            if (option->value != nullptr && ! arg.text.containsChar ('='))
                ++i;   // its value
        }

        // The framework's lookup reads only the "--name=value" form for long options.
        const auto value = [&args] (const char* option)
        {
            const int i = args.indexOfOption (option);
            if (i < 0)
                return juce::String();
            if (args[i].text.containsChar ('='))
                return args[i].text.fromFirstOccurrenceOf ("=", false, false);
            return i + 1 < args.size() ? args[i + 1].text : juce::String();
        };
        const auto has = [&args] (const char* option) { return args.containsOption (option); };

        for (const auto& option : recordOptions())
            if (option.value != nullptr && has (option.name) && value (option.name).isEmpty())
                return OptionError { juce::String (option.name) + " needs a value" };

        for (const auto& option : recordOptions())
            if (option.required && ! has (option.name))
                return OptionError { juce::String (option.name) + " is needed (see \"brivel-recorder devices\")" };

        RecordOptions options;
        options.device = value ("--device");
        options.overwrite = has ("--overwrite");
        options.broadcastWave = has ("--bwf");

        if (has ("--channels"))
            options.channels = value ("--channels");

        if (has ("--rate"))
            options.rate = value ("--rate");

        if (has ("--bits"))
        {
            options.bits = value ("--bits").getIntValue();
            if ((options.bits != 16 && options.bits != 24) || ! value ("--bits").containsOnly ("0123456789"))
                return OptionError { "--bits must be 16 or 24, not \"" + value ("--bits") + "\"" };
        }

        if (has ("--prefix"))
            options.prefix = value ("--prefix");
        if (! isAcceptablePrefix (options.prefix) || options.prefix.isEmpty())
            return OptionError { "the prefix \"" + options.prefix + "\" is not allowed: at most " + juce::String (maxPrefixLength)
                                 + " letters, digits, '-' and '_'" };

        if (has ("--seconds"))
        {
            options.seconds = value ("--seconds").getDoubleValue();
            if (options.seconds <= 0.0 || ! value ("--seconds").containsOnly ("0123456789."))
                return OptionError { "--seconds must be a positive number, not \"" + value ("--seconds") + "\"" };
        }

        if (has ("--folder"))
        {
            options.folder = value ("--folder");
            if (! isAcceptableFolderPath (*options.folder))
                return OptionError { "the folder path is longer than the system allows" };
        }

        return options;
    }

    juce::String usageText()
    {
        // The options of "record" in the synopsis, four to a line.
        const juce::String synopsisStart = "       brivel-recorder record ";
        juce::String usage =
            "usage: brivel-recorder                      the window\n"
            "       brivel-recorder --help | --version\n"
            "       brivel-recorder devices [--json]     input devices: type, name, inputs, sample rates\n"
            "       brivel-recorder align DIR... [--trim [--out DIR]]\n"
            "                                            line up takes made with --bwf by their start times\n"
            "       brivel-recorder serve --device NAME --folder DIR [--channels LIST] [--bits 16|24] [--rate HZ]\n"
            "                             [--prefix NAME] [--listen ADDR:PORT] [--bwf]\n"
            "                                            a web page and an HTTP API for takes (127.0.0.1:8765)\n";
        usage << synopsisStart;

        int onLine = 0;
        for (const auto& option : recordOptions())
        {
            if (onLine == 4)
            {
                usage << "\n" << juce::String::repeatedString (" ", synopsisStart.length());
                onLine = 0;
            }
            else if (onLine > 0)
            {
                usage << " ";
            }

            const juce::String word = juce::String (option.name) + (option.value != nullptr ? juce::String (" ") + option.value : juce::String());
            usage << (option.required ? word : "[" + word + "]");
            ++onLine;
        }
        usage << "\n\n";

        for (const auto& option : recordOptions())
            usage << "  " << juce::String (option.name).paddedRight (' ', 12) << option.usage << "\n";

        usage << "\n"
                 "exit status: 0 the take ended normally; 2 usage error; 3 device not found or not opened;\n"
                 "             4 files could not be made or would be overwritten; 5 a write failed or the\n"
                 "             buffer overflowed during the take; 6 a quit signal came before the take's\n"
                 "             first sample (nothing was recorded); 7 the device stopped delivering audio\n"
                 "             during the take (the files hold everything up to then); 8 serve could not listen\n"
                 "             on its address (nothing was opened)\n";
        return usage;
    }
}
