#include "present/ProgressLine.h"

#include <cmath>

#include "present/CounterText.h"
#include "present/SizeText.h"

juce::String progressLine (const TakeProgress& p)
{
    juce::String line = counterTextForSamples (p.samples, p.sampleRate);   // as the window's counter

    line << "  written " << megabytesText (p.bytesWritten, 1, "MB");
    line << "  free " << megabytesText (p.freeBytes, 1, "MB");
    if (p.bytesPerSecond > 0)
        line << " (" << clockDurationText ((double) p.freeBytes / (double) p.bytesPerSecond) << " left)";
    line << "  overflows " << p.overflows;
    // Rounded to a tenth of a decibel, a level just under full scale reads 0.0, not -0.0; one past
    // it (a float take keeps such samples) with its sign, an infinite sample as +inf.
    const double decibels = p.peak > 0.0f ? std::round (20.0 * std::log10 ((double) p.peak) * 10.0) / 10.0 + 0.0 : 0.0;
    line << "  peak " << (std::isinf (p.peak) ? juce::String ("+inf dBFS")
                          : p.peak > 0.0f ? (decibels > 0.0 ? "+" : "") + juce::String (decibels == 0.0 ? 0.0 : decibels, 1) + " dBFS"
                                          : juce::String ("-inf dBFS"));
    line << "  clips " << p.clips;
    if (p.timelineEvents > 0)
        line << "  events " << p.timelineEvents;
    return line;
}
