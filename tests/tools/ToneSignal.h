#pragma once

#include <cstdint>
#include <cstring>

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

    // The --hot signal, for 32-bit float takes: the tone at 2.5 times its level, -2.5 .. +1.25 of
    // full scale (past it both ways; every value exact, k * 5 / 65536), but for every 64th frame
    // (frame mod 64 = 63), which carries in turn one of the floats a float file must keep bit for
    // bit: -0.0, the smallest subnormal, subnormals and NaNs whose bits carry the frame, a tiny
    // normal value, +-1.5, the infinities. Like the tone it repeats every period, so the frame of
    // any ordinary sample can be solved back from its value.
    inline constexpr int hotSpecials = 11;

    inline std::uint32_t hotSpecialBits (std::uint64_t frame) noexcept
    {
        const auto within = (std::uint32_t) (frame % period);
        switch ((within / 64) % hotSpecials)
        {
            case 0:  return 0x80000000u;               // -0.0
            case 1:  return 0x00000001u;               // the smallest subnormal
            case 2:  return 0x00400000u | within;      // a subnormal
            case 3:  return 0x80400000u | within;      // a negative subnormal
            case 4:  return 0x0da24260u;               // 1e-30
            case 5:  return 0x3fc00000u;               // 1.5
            case 6:  return 0xbfc00000u;               // -1.5
            case 7:  return 0x7f800000u;               // infinity
            case 8:  return 0xff800000u;               // -infinity
            case 9:  return 0x7fc00000u | within;      // a quiet NaN with a payload
            default: return 0xffc00000u | within;      // a negative one
        }
    }

    inline float hotSample (std::uint64_t frame, int channel) noexcept
    {
        if (frame % 64 != 63)
            return (float) (sampleCode (frame, channel) * 5) / 65536.0f;

        const auto bits = hotSpecialBits (frame);
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }
}
