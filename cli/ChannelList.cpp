/*
 * Turns a typed channel list into ascending, zero-based input indexes, and spreads track names
 * over such indexes. Names pair with channels by position, so after parsing "5,2" the first name
 * goes to channel 2. Both functions report failure as nullopt with the reason in `error`, which
 * stays untouched on success.
 */
#include "cli/ChannelList.h"

namespace cli
{
    std::optional<std::vector<int>> parseChannels (const juce::String& text, int numInputs, juce::String& error)
    {
        std::vector<int> channels;
        const auto trimmed = text.trim();

        if (trimmed.equalsIgnoreCase ("all"))
        {
            for (int i = 0; i < numInputs; ++i)
                channels.push_back (i);

            if (channels.empty())
                error = "the device has no inputs";
            return channels.empty() ? std::nullopt : std::optional (channels);
        }

        juce::StringArray parts;
        parts.addTokens (trimmed, ",", {});
        if (parts.isEmpty())
            parts.add ({});   // reported below as not a list

        // One flag per input makes overlaps and repeats harmless and sorts the result: "3,1-2,2"
        // gives 0, 1, 2.
        std::vector<bool> chosen ((size_t) juce::jmax (0, numInputs), false);

        for (const auto& part : parts)
        {
            const auto range = part.trim();
            const auto first = range.upToFirstOccurrenceOf ("-", false, false).trim();
            // A lone number is a range of one; "1-2-3" leaves "2-3" here, which the digit test
            // refuses.
            const auto last = range.containsChar ('-') ? range.fromFirstOccurrenceOf ("-", false, false).trim() : first;

            // Six digits at most keep both values well within an int.
            if (first.isEmpty() || last.isEmpty() || ! first.containsOnly ("0123456789") || ! last.containsOnly ("0123456789")
                || first.length() > 6 || last.length() > 6)
            {
                error = "\"" + text + "\" is not a channel list (for example 1-8,12 or all)";
                return std::nullopt;
            }

            const int from = first.getIntValue(), to = last.getIntValue();

            if (from < 1 || to < from)
            {
                error = "\"" + range + "\" is not a range of channels (they count from 1)";
                return std::nullopt;
            }

            // Must precede the marking below, which uses `to` - 1 as an index: with 8 inputs, 8
            // sets the last flag and 9 stops here.
            if (to > numInputs)
            {
                error = "channel " + juce::String (to) + " is past the device's " + juce::String (numInputs) + " inputs";
                return std::nullopt;
            }

            for (int c = from; c <= to; ++c)
                chosen[(size_t) (c - 1)] = true;
        }

        for (int i = 0; i < numInputs; ++i)
            if (chosen[(size_t) i])
                channels.push_back (i);

        if (channels.empty())
        {
            error = "no channel chosen";
            return std::nullopt;
        }

        return channels;
    }
}

namespace cli
{
    std::optional<std::vector<juce::String>> trackNamesForChannels (const std::vector<juce::String>& names, const std::vector<int>& channels,
                                                                    juce::String& error)
    {
        // Fewer names are fine, the later channels stay unnamed; more would read past the end of
        // `channels`.
        if (names.size() > channels.size())
        {
            error = "--names gives " + juce::String ((int) names.size()) + " names for "
                    + juce::String ((int) channels.size()) + (channels.size() == 1 ? " channel" : " channels");
            return std::nullopt;
        }

        // Indexed by input, not by position in `channels`: two names for channels {1, 4} give five
        // entries, with 0, 2 and 3 empty. It ends at the highest named input, and is empty without
        // names.
        std::vector<juce::String> byInput;
        for (size_t i = 0; i < names.size(); ++i)
        {
            const auto input = (size_t) channels[i];
            if (input >= byInput.size())
                byInput.resize (input + 1);
            byInput[input] = names[i];
        }
        return byInput;
    }
}
