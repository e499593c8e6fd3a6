#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <juce_core/juce_core.h>

#include "engine/LevelFollower.h"

TEST (LevelFollower, TenMillisecondAttackAndOneSecondRelease)
{
    constexpr float rate = 48000.0f;
    engine::LevelFollower f (rate);
    std::vector<float> ones (480, 1.0f), zeros (48000, 0.0f);

    f.process (ones.data(), 470);
    EXPECT_LT (f.envelope, 0.99f);
    f.process (ones.data(), 10);                 // 480 samples = 10 ms
    EXPECT_NEAR (f.envelope, 0.99f, 0.0005f);

    f.envelope = 1.0f;
    f.process (zeros.data(), 47000);
    EXPECT_GT (f.envelope, 0.0101f);
    f.process (zeros.data(), 1000);              // 48000 samples = 1000 ms
    EXPECT_NEAR (f.envelope, 0.01f, 0.0005f);

    // A magnitude equal to the envelope takes the release path (and so stays put); a negative
    // sample counts by its magnitude.
    f.envelope = 0.5f;
    const float same[] = { 0.5f, -0.5f };
    EXPECT_FLOAT_EQ (f.process (same, 2), 0.5f);
    const float above[] = { 0.75f };
    EXPECT_FLOAT_EQ (f.process (above, 1), 0.75f + (0.5f - 0.75f) * f.attack);
}

// The side-by-side follower must give bit for bit what one follower per channel gives, for every
// way a channel count splits into the groups it runs (32 to 8 at a time with AVX, 16 to 4 with
// four lanes, then pairs and a last one) and for block lengths that leave a tail after the steps.
TEST (LevelFollower, ChannelsSideBySideMatchOneAtATime)
{
    juce::Random random (7);
    const auto sampleAt = [&random] (int i)
    {
        switch (i % 7)
        {
            case 0:  return 0.0f;
            case 1:  return 1.0f;                              // steps that rise
            case 2:  return -random.nextFloat() * 0.01f;       // and fall
            case 3:  // now and then what a float take keeps: past full scale, past the ceiling, an infinity, a NaN
                switch (i % 97)
                {
                    case 3:  return 2.5f;
                    case 10: return -40.0f;
                    case 17: return std::numeric_limits<float>::infinity();
                    case 24: return std::numeric_limits<float>::quiet_NaN();
                    default: return random.nextFloat() * 2.0f - 1.0f;
                }
            default: return random.nextFloat() * 2.0f - 1.0f;
        }
    };

    for (bool widest : { true, false })
    for (int numChannels : { 1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 30, 33 })
        for (int numSamples : { 0, 1, 3, 4, 5, 7, 8, 9, 64, 1023 })
        {
            SCOPED_TRACE (juce::String (numChannels) + " channels, " + juce::String (numSamples) + " samples"
                          + (widest ? "" : ", four lanes"));
            std::vector<std::vector<float>> data ((size_t) numChannels);
            std::vector<const float*> channels;
            juce::OwnedArray<engine::LevelFollower> sideBySide, oneByOne;

            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < numSamples; ++i)
                    data[(size_t) c].push_back (sampleAt (i + c));
                channels.push_back (data[(size_t) c].data());

                const float rate = c % 3 == 0 ? 48000.0f : 96000.0f;   // coefficients differ by lane
                sideBySide.add (new engine::LevelFollower (rate))->envelope = 0.125f * (float) (c % 5);
                oneByOne.add (new engine::LevelFollower (rate))->envelope = 0.125f * (float) (c % 5);
            }

            for (int pass = 0; pass < 2; ++pass)   // the second pass starts from the first's envelopes
            {
                engine::followLevels (sideBySide.getRawDataPointer(), channels.data(), numChannels, numSamples, widest);
                for (int c = 0; c < numChannels; ++c)
                    oneByOne[c]->process (channels[(size_t) c], numSamples);
            }

            for (int c = 0; c < numChannels; ++c)
                EXPECT_EQ (std::bit_cast<std::uint32_t> (sideBySide[c]->envelope),
                           std::bit_cast<std::uint32_t> (oneByOne[c]->envelope)) << "channel " << c;
        }
}

// A sample past full scale lights the meter as over; one past the ceiling (+24 dB), an infinity
// or a NaN (a float take keeps them as the device sent them) counts as the ceiling: the level
// stays a number, shows over, and falls back below full scale within a second.
TEST (LevelFollower, SamplesPastFullScaleInfinitiesAndNaNsAreOverAndPass)
{
    constexpr float rate = 48000.0f;
    for (const float awkward : { 2.0f, 1.0e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (awkward);
        engine::LevelFollower f (rate);
        std::vector<float> block (480, awkward), zeros (48000, 0.0f);
        f.process (block.data(), (int) block.size());
        EXPECT_TRUE (std::isfinite (f.envelope));
        EXPECT_GT (f.envelope, 1.0f);
        EXPECT_LE (f.envelope, engine::levelCeilingAmplitude);
        f.process (zeros.data(), (int) zeros.size());
        EXPECT_LT (f.envelope, 1.0f);
    }
}
