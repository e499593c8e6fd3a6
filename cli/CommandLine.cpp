#include "cli/CommandLine.h"

#include <BuildSettings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/Align.h"
#include "cli/DeviceListing.h"
#include "cli/Options.h"
#include "cli/Record.h"
#include "cli/Report.h"
#include "cli/Serve.h"
#include "engine/DeviceList.h"

namespace cli
{
    namespace
    {
        // Runs a command with the options it was given, or refuses them: options are read before
        // any device is looked at.
        template <typename Options, typename Command>
        int runParsed (std::variant<Options, OptionError> parsed, Command&& command)
        {
            if (auto* error = std::get_if<OptionError> (&parsed))
                return refuse (error->message);
            return command (std::get<Options> (parsed));
        }

        // Runs a command that needs the device types, on a message thread with no display.
        template <typename Command>
        int withDevices (Command&& command)
        {
            juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
            engine::quietJackMessages();
            juce::AudioDeviceManager manager;
            engine::addDeviceTypes (manager);
            return command (manager);
        }

        // One argument's UTF-8 as text, with `valid` false when it is not UTF-8: each byte that is not is then shown
        // as \xNN in the text. glibc's decoder (iconv) is strict where the framework's check is not (it refuses
        // overlong forms and encoded surrogates); the code points it lets past U+10FFFF are refused here.
        juce::String decodeUtf8 (const char* argument, bool& valid)
        {
            static_assert (sizeof (juce::juce_wchar) == sizeof (wchar_t));
            valid = false;
            // wchar_t is UTF-32 on Linux, as juce_wchar is; both encodings are built into glibc's iconv (no module
            // to load), so it opens wherever the program runs.
            const auto cd = iconv_open ("WCHAR_T", "UTF-8");
            if (cd == (iconv_t) -1)
                return {};

            auto* in = const_cast<char*> (argument);
            auto left = std::strlen (argument);
            juce::String text;
            valid = true;
            const auto show = [&text] (const char* from, const char* to)
            {
                for (auto* byte = from; byte < to; ++byte)
                    text << "\\x" << juce::String::toHexString ((int) (unsigned char) *byte).paddedLeft ('0', 2).toUpperCase();
            };

            // A character at a time: each call either reads one, or stops at a byte that starts none (or at a
            // character cut short by the argument's end), which is shown and passed.
            while (left > 0)
            {
                auto* const first = in;
                juce::juce_wchar c = 0;
                auto* out = reinterpret_cast<char*> (&c);
                auto room = sizeof (c);
                iconv (cd, &in, &left, &out, &room);

                if (room == 0 && c <= 0x10ffff)
                {
                    text += c;
                    continue;
                }

                valid = false;
                if (room != 0)
                {
                    ++in;
                    --left;
                    iconv (cd, nullptr, nullptr, nullptr, nullptr);
                }
                show (first, in);
            }

            iconv_close (cd);
            return text;
        }

        bool isCommand (const juce::ArgumentList& args)
        {
            if (args.size() == 0)
                return false;

            const auto& first = args[0].text;
            return findCommand (first).has_value() || first == "--help" || first == "-h" || first == "--version";
        }

        int run (const juce::ArgumentList& args)
        {
            const auto command = args[0].text;

            if (command == "--help" || command == "-h")
            {
                std::printf ("%s", usageText().toRawUTF8());
                return ok;
            }

            if (command == "--version")
            {
                std::printf ("%s %s\n", BuildSettings::productName, BuildSettings::productVersion);
                return ok;
            }

            if (command == "align")
                return runParsed (parseAlignOptions (args), [] (const AlignOptions& options) { return align (options); });

            if (command == "report")
                return runParsed (parseReportOptions (args), [] (const ReportOptions& options) { return report (options); });

            if (command == "serve")
                return runParsed (parseServeOptions (args), [] (const ServeOptions& options) { return serve (options); });

            if (command == "devices")
                return runParsed (parseDevicesOptions (args), [] (const DevicesOptions& options)
                {
                    return withDevices ([&options] (juce::AudioDeviceManager& manager) { return listDevices (manager, options.json); });
                });

            return runParsed (parseRecordOptions (args), [] (const RecordOptions& options)
            {
                return withDevices ([&options] (juce::AudioDeviceManager& manager) { return record (manager, options); });
            });
        }
    }

    std::variant<juce::ArgumentList, OptionError> decodeArguments (int argc, const char* const* argv)
    {
        juce::StringArray words;
        for (int i = 0; i < argc; ++i)
        {
            bool valid = false;
            const auto word = decodeUtf8 (argv[i], valid);
            if (! valid)
                return OptionError { "the argument \"" + word + "\" is not UTF-8 text (each \\xNN is a byte that is not): "
                                     "file names and terminals on Linux are UTF-8, and no other encoding is guessed at" };
            words.add (word);
        }

        const auto program = words.isEmpty() ? juce::String (BuildSettings::programName) : words[0];
        if (! words.isEmpty())
            words.remove (0);
        return juce::ArgumentList (program, words);
    }

    bool isCommand (int argc, const char* const* argv)
    {
        // The first argument is compared with words of ASCII: one that is not UTF-8 is no command.
        return argc > 1 && isCommand (juce::ArgumentList (BuildSettings::programName, juce::StringArray (juce::String::fromUTF8 (argv[1]))));
    }

    int run (int argc, const char* const* argv)
    {
        const auto decoded = decodeArguments (argc, argv);
        if (const auto* error = std::get_if<OptionError> (&decoded))
            return refuse (error->message);
        return run (std::get<juce::ArgumentList> (decoded));
    }
}
