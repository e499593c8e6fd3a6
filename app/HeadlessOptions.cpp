/*
 * Turns the text of command-line options into channels and a device, and the figures of a running
 * take into one line of text. These are plain functions on their arguments: they open no device,
 * print nothing and keep no state between calls. Parsing reports failure through its return value
 * and leaves the explanation, or the matching names, in an output argument for the caller to
 * print.
 */
#include "app/HeadlessOptions.h"

#include <cmath>

#include "util/CounterText.h"
#include "util/paddedNumber.h"

namespace headless
{
    // Each part of the list marks its channels in a table with one flag per input, which is then
    // read in order. That sorts and removes repeats: "3,1-2,2" on 4 inputs gives 0, 1, 2. The
    // error text is set only when nothing is returned.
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

        std::vector<bool> chosen ((size_t) juce::jmax (0, numInputs), false);

        for (const auto& part : parts)
        {
            const auto range = part.trim();
            const auto first = range.upToFirstOccurrenceOf ("-", false, false).trim();
            const auto last = range.containsChar ('-') ? range.fromFirstOccurrenceOf ("-", false, false).trim() : first;

            // Six digits at most keep the numbers well inside an int. An empty part, as in "1,,2",
            // and a second dash, as in "1-2-3", are refused here too.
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

            // Must come before the marking below, which indexes the table without a check of its
            // own.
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

    int findDevice (const juce::StringArray& devices, const juce::String& query, juce::StringArray& candidates)
    {
        candidates.clear();

        // Exact matches go first, over all entries, so a name that is also part of another can
        // still be chosen. With "ALSA - Mic" and "ALSA - Mic 2", "Mic" gives 0, while "mic"
        // matches both by part and gives -1.
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i] == query || devices[i].fromFirstOccurrenceOf (" - ", false, false) == query)
                return i;

        int found = -1;
        for (int i = 0; i < devices.size(); ++i)
            if (query.isNotEmpty() && devices[i].containsIgnoreCase (query))
            {
                candidates.add (devices[i]);
                found = i;
            }

        return candidates.size() == 1 ? found : -1;
    }

    namespace
    {
        juce::String megabytes (juce::int64 bytes)
        {
            return juce::String ((double) bytes / 1048576.0, 1) + " MB";
        }

        juce::String duration (double seconds)
        {
            // Fractions of a second are dropped: 3725.9 becomes 01:02:05.
            const auto whole = (juce::int64) seconds;
            return paddedNumber ((int) (whole / 3600), 2) + ":" + paddedNumber ((int) (whole / 60 % 60), 2) + ":"
                   + paddedNumber ((int) (whole % 60), 2);
        }
    }

    juce::String progressLine (const Progress& p)
    {
        const double seconds = p.sampleRate > 0.0 ? (double) p.samples / p.sampleRate : 0.0;
        juce::String line = counterText (0, (juce::uint32) (seconds * 1000.0));   // as the window's counter

        line << "  written " << megabytes (p.bytesWritten);
        line << "  free " << megabytes (p.freeBytes);
        // Without a data rate there is no time left to work out, and the division is avoided. With
        // 1036800000 bytes free at 288000 a second it shows 01:00:00.
        if (p.bytesPerSecond > 0)
            line << " (" << duration ((double) p.freeBytes / (double) p.bytesPerSecond) << " left)";
        line << "  overflows " << p.overflows;
        // Rounded to a tenth of a decibel, a level just under full scale reads 0.0, not -0.0.
        const double decibels = p.peak > 0.0f ? std::round (20.0 * std::log10 ((double) p.peak) * 10.0) / 10.0 + 0.0 : 0.0;
        // Silence has no finite level in decibels, so it is written as -inf. A peak of 0.5 reads
        // -6.0 dBFS.
        line << "  peak " << (p.peak > 0.0f ? juce::String (decibels == 0.0 ? 0.0 : decibels, 1) + " dBFS" : juce::String ("-inf dBFS"));
        line << "  clips " << p.clips;
        return line;
    }
}
