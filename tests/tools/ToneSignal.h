#pragma once

#include <cstdint>

// The rig's test signal. Channel c at frame n plays k / 32768 with
//     k = ((n * 7919 + c * 104729) mod 49152) - 32768,
// a loud sawtooth-like pattern on the 16-bit grid within -1 .. +0.5 of full scale, so it
// survives both 16- and 24-bit files bit for bit (16 bit: k, 24 bit: k * 256), and the frame
// number of any recorded sample can be solved back from its value.
namespace tone
{
    inline constexpr std::uint64_t step = 7919;
    inline constexpr std::uint64_t channelStep = 104729;
    inline constexpr std::uint64_t period = 49152;

    inline int sampleCode (std::uint64_t frame, int channel) noexcept
    {
        return (int) ((frame * step + (std::uint64_t) channel * channelStep) % period) - 32768;
    }

    inline float sample (std::uint64_t frame, int channel) noexcept
    {
        return (float) sampleCode (frame, channel) / 32768.0f;
    }

    // The clock signal: a sample counter modulo 2^23, centred, on the 24-bit grid.
    inline constexpr std::uint64_t clockPeriod = (std::uint64_t) 1 << 23;

    inline int clockCode (std::uint64_t count) noexcept
    {
        return (int) (count % clockPeriod) - (int) (clockPeriod / 2);
    }

    inline float clockSample (std::uint64_t count) noexcept
    {
        return (float) clockCode (count) / (float) clockPeriod;
    }
}
