#pragma once

#include <cstdint>

// The format the bench's device runs at, and the signal it carries on every channel.
namespace ceiling
{
    constexpr double rate = 48000.0;
    constexpr int blockFrames = 1024;
    constexpr int bytesPerSample = 3;

    // Channel c carries a ramp of integer codes starting at a value of its own: code(c, f) =
    // (start(c) + f) mod period, shifted to be centred on nought. The codes stay below 2^22 in size,
    // where float → 24-bit PCM is exact whatever the rounding of the writer's scale (2^31 − 1), so
    // every sample read back must be the code itself: a lost block shows as a jump, a repeated one
    // as a step back, a swapped channel as another channel's start.
    constexpr std::int64_t period = (1 << 23) - 1;
    constexpr std::int64_t centre = (1 << 22) - 1;

    inline std::int64_t rampStart (int channel)
    {
        return (std::int64_t) (((std::uint64_t) (unsigned) channel * 0x9E3779B1u) % (std::uint64_t) period);
    }

    inline int expectedCode (int channel, std::int64_t frame)
    {
        return (int) ((rampStart (channel) + frame) % period - centre);
    }
}
