#include "engine/InputHistory.h"

#include <cstring>

namespace engine
{
InputHistory::InputHistory (int inputs, int capacitySamples)
    : numInputs (juce::jmax (0, inputs)),
      capacity (juce::jmax (1, capacitySamples)),
      storage (new float[(size_t) numInputs * (size_t) capacity])
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // Fresh memory is handed over by the system page by page on first use; writing it all here
    // makes it present now instead of under the audio thread.
    std::memset (storage.get(), 0, sizeof (float) * (size_t) numInputs * (size_t) capacity);
}

void InputHistory::write (const float* const* inputs, int numInputChannels, int numSamples, bool continuous) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    const auto start = written.load (std::memory_order_relaxed);
    if (! continuous)
        unbrokenSince = start;

    // A block longer than the rings keeps only its end.
    const int skip = juce::jmax (0, numSamples - capacity);
    const auto first = start + skip;
    const int length = numSamples - skip;
    const auto end = start + numSamples;

    claimed.store (end, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);   // the claim is seen before any sample it covers

    const int place = (int) (first % capacity);
    const int size1 = juce::jmin (length, capacity - place);
    const int size2 = length - size1;

    for (int i = 0; i < numInputs; ++i)
    {
        float* ring = storage.get() + (size_t) i * (size_t) capacity;
        const float* source = i < numInputChannels ? inputs[i] : nullptr;

        if (source != nullptr)
        {
            std::memcpy (ring + place, source + skip, sizeof (float) * (size_t) size1);
            if (size2 > 0)
                std::memcpy (ring, source + skip + size1, sizeof (float) * (size_t) size2);
        }
        else
        {
            std::memset (ring + place, 0, sizeof (float) * (size_t) size1);
            if (size2 > 0)
                std::memset (ring, 0, sizeof (float) * (size_t) size2);
        }
    }

    written.store (end, std::memory_order_release);
}

bool InputHistory::copy (int input, juce::int64 from, int numSamples, float* destination) const noexcept
{
    BRIVEL_ASSERT_DISK_THREAD
    if (input < 0 || input >= numInputs || from < 0 || numSamples < 0 || numSamples > capacity)
        return false;

    const float* ring = storage.get() + (size_t) input * (size_t) capacity;
    const int place = (int) (from % capacity);
    const int size1 = juce::jmin (numSamples, capacity - place);
    std::memcpy (destination, ring + place, sizeof (float) * (size_t) size1);
    if (numSamples > size1)
        std::memcpy (destination + size1, ring, sizeof (float) * (size_t) (numSamples - size1));

    // Whatever a block that began before the copy ended has claimed may have reached the samples
    // read: they are intact only if the claim stays within one ring's length of the first.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto claimedNow = claimed.load (std::memory_order_relaxed);
    return from + numSamples <= written.load (std::memory_order_relaxed) && claimedNow - from <= capacity;
}
}
