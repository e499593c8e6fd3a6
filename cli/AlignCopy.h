#pragma once

#include <juce_core/juce_core.h>

namespace engine { class WavFileReader; }

// align's copies: a stretch of a take's file copied into a new file whose Broadcast Wave start is
// the stretch's, each read back and held against its source, and removed whenever it is not whole
// (a failed write, a quit signal). Plain file work, one thread.
namespace cli
{
    // The reason a copy (and align) stopped early on a quit signal.
    extern const char* const stoppedBySignal;

    // Removes a copy stopped by a quit signal (it would look like a whole trimmed take); false,
    // with `error` saying so.
    bool copyStopped (const juce::File& target, juce::String& error);

    // Copies samples [from, from + length) of `reader`'s file into `target`, whose start is
    // `newStart` (samples since 1970 on the source's local clock), keeping the source's zone, track
    // name and number; false, and no copy, with the reason in `error`.
    bool copyStretch (engine::WavFileReader* reader, const juce::File& target, juce::int64 from, juce::int64 length,
                      juce::int64 newStart, double sampleRate, juce::String& error);
}
