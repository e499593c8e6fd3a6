/*
 * Turns the first argument into one command and the command's result into the exit status. The
 * words are parsed first and only a parse that succeeds reaches the command, so a typing error is
 * refused before devices are touched. devices and record then get a device manager made here for
 * the length of the call, while align and serve are called with their options alone. isCommand has
 * to have said yes before run, which reads the first argument without asking whether there is one.
 */
#include "cli/CommandLine.h"

#include <BuildSettings.h>
#include <cstdio>
#include <juce_audio_devices/juce_audio_devices.h>

#include "cli/Align.h"
#include "cli/DeviceListing.h"
#include "cli/Options.h"
#include "cli/Record.h"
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
            // Declared before the manager so that it is destroyed after it: the manager and its
            // device types live wholly within the message thread set up here.
            juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
            quietJackMessages();
            juce::AudioDeviceManager manager;
            addDeviceTypes (manager);
            return command (manager);
        }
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

        if (command == "serve")
            return runParsed (parseServeOptions (args), [] (const ServeOptions& options) { return serve (options); });

        if (command == "devices")
            return runParsed (parseDevicesOptions (args), [] (const DevicesOptions& options)
            {
                return withDevices ([&options] (juce::AudioDeviceManager& manager) { return listDevices (manager, options.json); });
            });

        // What is left is "record", since isCommand lets no other word through; a command added to
        // the table needs its own branch above, or it would run as a recording.
        return runParsed (parseRecordOptions (args), [] (const RecordOptions& options)
        {
            return withDevices ([&options] (juce::AudioDeviceManager& manager) { return record (manager, options); });
        });
    }
}
