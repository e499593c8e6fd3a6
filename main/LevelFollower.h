#pragma once

#include <cmath>

// Smoothed magnitude of one input channel: 99 % of a rising step in 10 ms, of a falling step
// in 1000 ms. All arithmetic is single precision.
struct LevelFollower
{
    explicit LevelFollower (float sampleRate) noexcept
        : attack (std::exp (std::log (0.01f) / (sampleRate * 10.0f * 0.001f))),
          release (std::exp (std::log (0.01f) / (sampleRate * 1000.0f * 0.001f)))
    {
    }

    // Follows the block and returns the last envelope value.
    float process (const float* samples, int numSamples) noexcept
    {
        float e = envelope;

        for (int i = 0; i < numSamples; ++i)
        {
            const float m = std::abs (samples[i]);
            const float c = m > e ? attack : release;
            e = m + (e - m) * c;
        }

        envelope = e;
        return e;
    }

    float envelope = 0.0f;
    float attack;
    float release;
};
