#pragma once

#include <cmath>

namespace engine
{
// The quietest level the follower keeps (-42 dB) and its amplitude, 10^(-42/20). A level that has
// decayed below it is set to exactly zero: left to itself, a silent input's envelope would sink
// into subnormal numbers, where every step costs many times more.
inline constexpr float levelFloorDb = -42.0f;
inline constexpr float levelFloorAmplitude = 0.0079432823f;

// The loudest magnitude the follower takes in (+24 dB): a louder sample, an infinity or a NaN
// (which a float take keeps as the device gave it) counts as this, so the level shows it as over
// and falls back in well under a second, instead of staying infinite or NaN for good.
inline constexpr float levelCeilingAmplitude = 16.0f;

// Smoothed magnitude of one input channel: 99 % of a rising step in 10 ms, of a falling step
// in 1000 ms. All arithmetic is single precision.
struct LevelFollower
{
    // The magnitude a sample feeds in: |x| up to levelCeilingAmplitude, a NaN as that (the
    // vector paths' min, which gives its second operand for a NaN, does the same).
    static float magnitudeOf (float x) noexcept
    {
        const float m = std::abs (x);
        return m < levelCeilingAmplitude ? m : levelCeilingAmplitude;
    }

    explicit LevelFollower (float sampleRate) noexcept
        : attack (std::exp (std::log (0.01f) / (sampleRate * 10.0f * 0.001f))),
          release (std::exp (std::log (0.01f) / (sampleRate * 1000.0f * 0.001f)))
    {
    }

    // One step: the new envelope for a sample of magnitude m. A magnitude equal to the envelope
    // takes the release path.
    static float step (float e, float m, float attackCoefficient, float releaseCoefficient) noexcept
    {
        return m + (e - m) * (m > e ? attackCoefficient : releaseCoefficient);
    }

    // Follows the block and returns the last envelope value.
    float process (const float* samples, int numSamples) noexcept
    {
        float e = envelope;

        for (int i = 0; i < numSamples; ++i)
            e = step (e, magnitudeOf (samples[i]), attack, release);

        envelope = e;
        return e;
    }

    float envelope = 0.0f;
    float attack;
    float release;
};

// Follows numChannels channels over the same block, channels[i] feeding followers[i]. The
// envelope of each channel is its own serial chain of single-precision steps, so one channel at a
// time is bound by the latency of that chain; this runs several channels side by side (four to a
// vector register, eight where the processor has AVX, several registers at once) and gives bit for
// bit the envelopes that LevelFollower::process gives channel by channel. widest = false keeps to
// the four-lane path, which is what processors without AVX run.
void followLevels (LevelFollower* const* followers, const float* const* channels, int numChannels, int numSamples, bool widest = true) noexcept;
}
