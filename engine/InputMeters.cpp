/*
 * Follows each input's level on the audio thread and hands it to other threads through an array of
 * atomics. prepare() sizes everything while no block runs, then publishes the array and after it
 * the count. For each block startBlock() decides whether levels are followed, and measureLevels()
 * updates a range of them. Peaks take a separate path: gathered in a caller's Peaks, then merged
 * into shared atomics.
 */
#include "engine/InputMeters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{
void InputMeters::prepare (int inputs, double sampleRate)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (inputs > levelCapacity)
    {
        levelArrays.push_back (std::make_unique<std::atomic<float>[]> ((size_t) inputs));
        levels.store (levelArrays.back().get(), std::memory_order_release);
        levelCapacity = inputs;
    }

    auto* array = levels.load (std::memory_order_relaxed);
    // Clears the whole array, not just the first `inputs` places: after 8 inputs, then 4, a reader
    // still holding the count 8 finds silence in places 4 to 7.
    for (int i = 0; i < levelCapacity; ++i)
        array[(size_t) i].store (0.0f);

    followers.assign ((size_t) inputs, LevelFollower ((float) sampleRate));
    levelsFollowed = false;
    // Rebuilt each time, since assign() may have moved the followers.
    followerPointers.clear();
    for (auto& follower : followers)
        followerPointers.push_back (&follower);

    numInputs.store (inputs, std::memory_order_release);
}

float InputMeters::getLevel (int channel) const noexcept
{
    // The count first: once it is seen, the array it was published with is seen too.
    const int inputs = numInputs.load (std::memory_order_acquire);
    auto* array = levels.load (std::memory_order_acquire);
    // An older count with a newer array stays in bounds, because arrays only grow.
    return channel >= 0 && channel < inputs && array != nullptr ? array[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

bool InputMeters::startBlock (juce::int64 nowMs) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    const bool follow = levelsAlways.load (std::memory_order_relaxed) || levelsWantedUntilMs.load (std::memory_order_relaxed) > nowMs;

    // Done once, on the block where following ends. The envelopes are cleared too, so following
    // later resumes from silence.
    if (levelsFollowed && ! follow)
    {
        auto* array = levels.load (std::memory_order_relaxed);
        const int inputs = numInputs.load (std::memory_order_relaxed);
        for (int i = 0; i < inputs; ++i)
        {
            followers[(size_t) i].envelope = 0.0f;
            array[(size_t) i].store (0.0f, std::memory_order_relaxed);
        }
    }

    levelsFollowed = follow;
    return follow;
}

void InputMeters::measureLevels (const float* const* inputs, int first, int end, int numSamples) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    bool allPresent = true;
    for (int i = first; i < end; ++i)
        allPresent = allPresent && inputs[i] != nullptr;

    // One missing input sends the whole range through the followers one at a time, since the group
    // call gets only valid pointers.
    if (allPresent)
    {
        followLevels (followerPointers.data() + first, inputs + first, end - first, numSamples);
    }
    else
    {
        for (int i = first; i < end; ++i)
            if (inputs[i] != nullptr)
                followers[(size_t) i].process (inputs[i], numSamples);
    }

    auto* array = levels.load (std::memory_order_relaxed);
    for (int i = first; i < end; ++i)
    {
        auto& envelope = followers[(size_t) i].envelope;
        // Zeroed in the follower itself, so the next block starts from zero as well.
        if (envelope < levelFloorAmplitude)
            envelope = 0.0f;
        array[(size_t) i].store (envelope, std::memory_order_relaxed);
    }
}

void InputMeters::measurePeaks (Peaks& peaks, const float* const* inputs, int first, int end, int numSamples) const noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    for (int i = first; i < end; ++i)
    {
        if (inputs[i] == nullptr)
            continue;

        const auto range = juce::FloatVectorOperations::findMinAndMax (inputs[i], numSamples);
        // The lowest sample counts by its size: a range of -0.9 to 0.4 gives 0.9.
        const float channelPeak = juce::jmax (-range.getStart(), range.getEnd());
        peaks.loudest = juce::jmax (peaks.loudest, channelPeak);
        peaks.clipped += channelPeak >= 1.0f ? 1 : 0;
    }
}

void InputMeters::publishPeaks (const Peaks& peaks) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    float previous = peak.load (std::memory_order_relaxed);
    // A failed exchange reloads `previous`. If takePeak() resets 0.5 to 0 just before 0.8 is
    // stored, the retry compares with 0 and still stores 0.8.
    while (peaks.loudest > previous && ! peak.compare_exchange_weak (previous, peaks.loudest, std::memory_order_relaxed))
    {
    }

    if (peaks.clipped > 0)
        clips.fetch_add (peaks.clipped, std::memory_order_relaxed);
}
}
