/*
 * Turns the distance between two millisecond readings into clock text by splitting whole seconds
 * with division and remainder. Fields are padded, not capped, so the columns hold still until the
 * hours need a third digit.
 */
#include "present/CounterText.h"

#include "util/PaddedNumber.h"

juce::String counterText (juce::uint32 startMs, juce::uint32 nowMs)
{
    const juce::uint32 elapsedMs = nowMs - startMs;
    const float elapsed = (float) ((double) elapsedMs / 1000.0);

    // 3,725,500 ms is 3725.5 s: 1 hour, 125 / 60 = 2 minutes, 5 seconds, and 37255 % 10 = 5
    // tenths, so "01:02:05.5".
    const int total = (int) elapsed;
    const int hours = total / 3600;
    const int minutes = (total % 3600) / 60;
    const int seconds = total % 60;
    const int tenths = ((int) (elapsed * 10.0f)) % 10;

    juce::String text;
    text.append (paddedNumber (hours, 2), 10);
    text.append (":", 10);
    text.append (paddedNumber (minutes, 2), 10);
    text.append (":", 10);
    text.append (paddedNumber (seconds, 2), 10);
    text.append (".", 10);
    text.append (paddedNumber (tenths, 1), 10);
    return text;
}
