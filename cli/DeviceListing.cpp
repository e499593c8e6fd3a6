/*
 * Prints the input devices for people or for scripts. Every entry is described first, by creating
 * its device in turn, and only then is the list written to standard output, as tab-separated lines
 * or as one JSON array.
 */
#include "cli/DeviceListing.h"

#include <cstdio>

#include "cli/Options.h"
#include "cli/DeviceChoice.h"
#include "engine/DeviceList.h"
#include "engine/ThreadRole.h"

namespace cli
{
    int listDevices (juce::AudioDeviceManager& manager, bool json)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        std::vector<DeviceInfo> devices;
        for (const auto& text : engine::listInputDevices (manager))
            devices.push_back (describeDevice (manager, engine::DeviceEntry::fromText (text)));

        if (json)
        {
            juce::Array<juce::var> list;
            for (const auto& d : devices)
            {
                // The var made from it below shares ownership by reference count, so nothing
                // deletes the object here.
                auto* object = new juce::DynamicObject();
                object->setProperty ("device", d.entry.text());
                object->setProperty ("type", d.entry.typeName);
                object->setProperty ("name", d.entry.name);
                object->setProperty ("inputs", d.inputs);
                juce::Array<juce::var> rates;
                for (auto r : d.rates)
                    rates.add ((int) r);
                object->setProperty ("rates", rates);
                list.add (juce::var (object));
            }
            // With no device this prints an empty array and not the hint below, so the output
            // stays valid JSON.
            std::printf ("%s\n", juce::JSON::toString (juce::var (list), false).toRawUTF8());
            return ok;
        }

        // Finding no device is not a failure: the hint goes to standard output and the status is
        // still ok.
        if (devices.empty())
            std::printf ("No input device found: start a JACK server or connect an audio interface.\n");

        for (const auto& d : devices)
        {
            juce::StringArray rates;
            for (auto r : d.rates)
                rates.add (juce::String ((int) r));
            std::printf ("%s\t%d inputs\t%s Hz\n", d.entry.text().toRawUTF8(), d.inputs, rates.joinIntoString (", ").toRawUTF8());
        }

        return ok;
    }
}
