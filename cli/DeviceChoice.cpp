/*
 * Turns the text given for a device, its channels and its rate into one checked choice.
 * chooseDevice lists the entries, lets findDevice pick one by its text, has describeDevice create
 * that device to learn its inputs and rates, then checks the request against them. The first step
 * that fails ends the choice with a DeviceRefusal.
 */
#include "cli/DeviceChoice.h"

#include "engine/DeviceList.h"
#include "engine/ThreadRole.h"
#include "cli/ChannelList.h"

namespace cli
{
    DeviceInfo describeDevice (juce::AudioDeviceManager& manager, const engine::DeviceEntry& entry)
    {
        BRIVEL_ASSERT_NOT_AUDIO_THREAD
        DeviceInfo info;
        info.entry = entry;

        // The empty output name asks for an input-only device, which is destroyed once its inputs
        // and rates are read. When no type yields one, info keeps 0 inputs and no rates.
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == entry.typeName)
                if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice ({}, entry.name) })
                {
                    info.inputs = device->getInputChannelNames().size();
                    info.rates = device->getAvailableSampleRates();
                }

        return info;
    }

    int findDevice (const juce::StringArray& devices, const juce::String& query, juce::StringArray& candidates)
    {
        candidates.clear();

        // Exact matches are tried first, so "USB Audio" finds its own device even beside a "USB
        // Audio 2" that also contains the text. candidates stays empty then.
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i] == query || engine::DeviceEntry::fromText (devices[i]).name == query)
                return i;

        int found = -1;
        for (int i = 0; i < devices.size(); ++i)
            if (query.isNotEmpty() && devices[i].containsIgnoreCase (query))
            {
                candidates.add (devices[i]);
                found = i;
            }

        // found holds the last match, so it counts only when it was the sole one.
        return candidates.size() == 1 ? found : -1;
    }

    std::variant<ChosenDevice, DeviceRefusal> chooseDevice (juce::AudioDeviceManager& manager, const juce::String& query,
                                                            const juce::String& channelsText, const juce::String& rateText,
                                                            const std::function<bool()>& stop)
    {
        BRIVEL_ASSERT_NOT_AUDIO_THREAD
        const auto stopped = [&stop] { return stop && stop(); };

        const auto names = engine::listInputDevices (manager);
        if (stopped())
            return DeviceRefusal { DeviceRefusal::Kind::stopped, {} };

        juce::StringArray candidates;
        const int index = findDevice (names, query, candidates);
        if (index < 0)
            return DeviceRefusal { DeviceRefusal::Kind::noDevice,
                                   candidates.isEmpty() ? "no input device matches \"" + query + "\""
                                                        : "\"" + query + "\" matches several devices:\n  " + candidates.joinIntoString ("\n  ") };

        ChosenDevice chosen;
        chosen.device = describeDevice (manager, engine::DeviceEntry::fromText (names[index]));
        if (stopped())
            return DeviceRefusal { DeviceRefusal::Kind::stopped, {} };

        juce::String error;
        // The list is checked against the inputs describeDevice has just read; error holds the
        // reason when it fails.
        const auto channels = parseChannels (channelsText, chosen.device.inputs, error);
        if (! channels)
            return DeviceRefusal { DeviceRefusal::Kind::badRequest, error };
        chosen.channels = *channels;

        if (rateText.isNotEmpty())
        {
            // The number must equal an offered rate exactly: "48k" reads as 48 and is refused.
            chosen.rate = rateText.getDoubleValue();
            if (! chosen.device.rates.contains (chosen.rate))
            {
                juce::StringArray offered;
                for (auto r : chosen.device.rates)
                    offered.add (juce::String ((int) r));
                return DeviceRefusal { DeviceRefusal::Kind::badRequest,
                                       "the device does not offer " + rateText + " Hz (it offers " + offered.joinIntoString (", ") + ")" };
            }
        }

        return chosen;
    }
}
