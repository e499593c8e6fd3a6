#include "engine/ChannelRings.h"

#include <cstring>

namespace engine
{
ChannelRings::ChannelRings (int channels, int capacitySamples)
    : numChannels (juce::jmax (0, channels)),
      stride (juce::jmax (1, capacitySamples) + 1),
      storage (new float[(size_t) numChannels * (size_t) stride]),
      fifo (stride)   // the fifo holds one sample less than its size
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // Fresh memory is handed over by the system page by page on first use; writing it all here
    // makes it present now instead of under the audio thread during the take's first seconds.
    std::memset (storage.get(), 0, sizeof (float) * (size_t) numChannels * (size_t) stride);
}

bool ChannelRings::prepareToWrite (int numSamples, int& start1, int& size1, int& start2, int& size2) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    if (fifo.getFreeSpace() < numSamples)
        return false;

    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    return true;
}

void ChannelRings::prepareToRead (int numSamples, int& start1, int& size1, int& start2, int& size2) const noexcept
{
    BRIVEL_ASSERT_DISK_THREAD
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);
}
}
