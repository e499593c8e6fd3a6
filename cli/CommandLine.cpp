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
    bool isCommand (const juce::ArgumentList& args)
    {
        if (args.size() == 0)
            return false;

        const auto& first = args[0].text;
        return first == "devices" || first == "record" || first == "align" || first == "serve" || first == "--help" || first == "-h" || first == "--version";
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
        {
            auto parsed = parseAlignOptions (args);
            if (auto* error = std::get_if<OptionError> (&parsed))
                return refuse (error->message);
            return align (std::get<AlignOptions> (parsed));
        }

        if (command == "serve")
            return serve (args);

        if (command == "devices")
        {
            for (int i = 1; i < args.size(); ++i)
                if (args[i].text != "--json")
                    return refuse ("unknown argument \"" + args[i].text + "\"");
        }

        // Options are read before any device is looked at.
        RecordOptions options;
        if (command == "record")
        {
            auto parsed = parseRecordOptions (args);
            if (auto* error = std::get_if<OptionError> (&parsed))
                return refuse (error->message);
            options = std::get<RecordOptions> (parsed);
        }

        juce::ScopedJuceInitialiser_GUI messageLoop;   // juce_events: the message thread, no display
        quietJackMessages();
        juce::AudioDeviceManager manager;
        addDeviceTypes (manager);

        if (command == "devices")
            return listDevices (manager, args.containsOption ("--json"));

        return record (manager, options);
    }
}
