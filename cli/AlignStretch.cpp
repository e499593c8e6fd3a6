/*
 * Two passes over the takes: the first finds the earliest start, latest start and earliest end,
 * the second measures each take against them.
 */
#include "cli/AlignStretch.h"

#include <limits>

namespace cli
{
    std::optional<TakesLinedUp> lineUp (const std::vector<TakeSpan>& takes, juce::String& error)
    {
        // Without a take, front() would be undefined and the limits set below would overflow when
        // subtracted.
        if (takes.empty())
            return TakesLinedUp {};

        for (const auto& take : takes)
            if (take.sampleRate != takes.front().sampleRate)
            {
                error = "the takes are at different rates (" + juce::String (takes.front().sampleRate) + " and "
                        + juce::String (take.sampleRate) + " Hz): they can't be lined up sample for sample";
                return std::nullopt;
            }

        juce::int64 earliest = std::numeric_limits<juce::int64>::max();
        juce::int64 latestStart = std::numeric_limits<juce::int64>::min();
        juce::int64 earliestEnd = std::numeric_limits<juce::int64>::max();
        for (const auto& take : takes)
        {
            earliest = juce::jmin (earliest, take.start);
            latestStart = juce::jmax (latestStart, take.start);
            earliestEnd = juce::jmin (earliestEnd, take.start + take.length);
        }

        TakesLinedUp lined;
        lined.sharedStart = latestStart;
        // Starts 100 and 150 with lengths 80 and 100 end at 180 and 250, so 30 samples are shared;
        // takes that don't overlap give a negative difference, held at 0.
        lined.sharedLength = juce::jmax ((juce::int64) 0, earliestEnd - latestStart);
        for (const auto& take : takes)
        {
            lined.offsets.push_back (take.start - earliest);
            // Not negative, but it can reach or pass the take's end when sharedLength is 0.
            lined.into.push_back (latestStart - take.start);
        }
        return lined;
    }
}
