#include "engine/FrameClock.h"

#include <cmath>
#include <limits>

#include "engine/ThreadRole.h"

namespace engine
{
void FrameClock::reset (double sampleRate) noexcept
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    rate = sampleRate;
    started = false;
}

void FrameClock::blockArrived (juce::int64 frame, juce::int64 wallMicros) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    if (rate <= 0.0)
        return;

    const double frameZero = (double) wallMicros - (double) frame * 1.0e6 / rate;

    if (! started)
    {
        started = true;
        frameZeroMicros = frameZero;
        lastFrame = windowStart = frame;
        leastLateness = std::numeric_limits<double>::max();
        return;
    }

    // Let the envelope rise by the drift a device clock may have since the last block.
    const auto elapsed = (double) juce::jmax ((juce::int64) 0, frame - lastFrame);
    frameZeroMicros += elapsed * 1.0e6 / rate * driftAllowance;
    lastFrame = frame;

    const double lateness = frameZero - frameZeroMicros;
    if (lateness < 0.0)
        frameZeroMicros = frameZero;   // the earliest arrival yet

    leastLateness = juce::jmin (leastLateness, lateness);

    if ((double) (frame - windowStart) >= rate)
    {
        if (leastLateness > stepMicros)
            frameZeroMicros += leastLateness;   // the whole second came late: the clock was set forward

        windowStart = frame;
        leastLateness = std::numeric_limits<double>::max();
    }
}

juce::int64 FrameClock::timeOf (juce::int64 frame) const noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    if (! started)
        return 0;

    return (juce::int64) std::llround (frameZeroMicros + (double) frame * 1.0e6 / rate);
}
}
