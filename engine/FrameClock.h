#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// The wall-clock time of a device's frames, learnt from when its blocks arrive. A block's
// callback runs a little after its cycle began at best, and much later when its thread was
// scheduled late, never early; so the clock follows the lower envelope of (arrival - frames
// since frame 0): the earliest arrivals tell the frames' time, late ones are ignored. So that it
// also follows a device clock slower than the system's, the envelope may rise by
// `driftAllowance` (100 ppm, more than sound devices drift); when every block of a second has
// come far later than that (the system clock was set forward), it moves up at once.
//
// The audio thread feeds it and asks it (one thread: no atomics); it is reset before the device
// starts, while no block comes. Plain arithmetic, no waiting.
class FrameClock final
{
public:
    static constexpr double driftAllowance = 100.0e-6;
    static constexpr double stepMicros = 10000.0;   // later than this for a whole second: a clock step

    // The device starts (again) at this rate: nothing is known. Not on the audio thread.
    void reset (double sampleRate) noexcept;

    // Audio thread: a block starting at `frame` arrived at `wallMicros` (microseconds since 1970).
    void blockArrived (juce::int64 frame, juce::int64 wallMicros) noexcept;

    // Audio thread: the best estimate of when `frame` began; 0 before any block.
    juce::int64 timeOf (juce::int64 frame) const noexcept;

private:
    double rate = 0.0;
    double frameZeroMicros = 0.0;   // the envelope: the wall-clock time of frame 0
    juce::int64 lastFrame = 0;
    bool started = false;

    // The least lateness seen in the current second, to tell a clock step.
    double leastLateness = 0.0;
    juce::int64 windowStart = 0;
};
}
