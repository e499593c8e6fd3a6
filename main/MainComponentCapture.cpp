// The audio callback: level following for every input, and the take's writers fed.
// Real-time code: no allocation, no user interface, no disk; only channelLock is taken.
#include "main/MainComponent.h"

#include <cstring>

void MainComponent::prepareToPlay (int, double newSampleRate)
{
    sampleRate = (int) newSampleRate;
}

void MainComponent::releaseResources()
{
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (isClosing.load (std::memory_order_acquire))
        return;

    const juce::ScopedLock channelScope (channelLock);

    auto& buffer = *info.buffer;
    const int n = info.numSamples;
    const int numChannels = buffer.getNumChannels();
    const int numLevels = juce::jmin (numChannels, channelLevels.size(), levelFollowers.size());
    const bool recording = isRecording.load (std::memory_order_acquire);
    const int numSlotChannels = recording ? juce::jmin (numChannels, (int) slotForChannel.size()) : 0;
    // The take's depth is published with isRecording; read it only during a take.
    const juce::int64 bytesPerBlock = recording ? (juce::int64) (takeBits / 8) * n : 0;
    juce::int64 bytesThisBlock = 0;

    // Channels go in groups: first the group's writes, then its levels, which the level follower
    // runs side by side. A refused write ends the block at that channel, which keeps its level;
    // the channels after it get neither.
    constexpr int groupSize = 16;
    const float* groupSamples[groupSize];
    bool writeFailed = false;

    for (int first = 0; first < numChannels && ! writeFailed; first += groupSize)
    {
        int end = juce::jmin (numChannels, first + groupSize);

        for (int i = first; i < juce::jmin (end, numSlotChannels); ++i)
        {
            const int slot = slotForChannel[(size_t) i];

            if (slot < 0 || (size_t) slot >= writers.size() || writers[(size_t) slot] == nullptr)
                continue;

            if (! feedWriter ((size_t) slot, buffer.getReadPointer (i, info.startSample), n))
            {
                isRecording.store (false, std::memory_order_release);
                diskWriteError.store (true, std::memory_order_release);
                writeFailed = true;
                end = i + 1;
                break;
            }

            bytesThisBlock += bytesPerBlock;
        }

        const int levelEnd = juce::jmin (end, numLevels);

        if (levelEnd > first)
        {
            for (int i = first; i < levelEnd; ++i)
                groupSamples[i - first] = buffer.getReadPointer (i, info.startSample);

            followLevels (levelFollowers.getRawDataPointer() + first, groupSamples, levelEnd - first, n);

            for (int i = first; i < levelEnd; ++i)
                channelLevels.getUnchecked (i)->store (levelFollowers.getUnchecked (i)->envelope, std::memory_order_relaxed);
        }
    }

    if (bytesThisBlock != 0)
        bytesRecorded.fetch_add (bytesThisBlock, std::memory_order_relaxed);

    info.clearActiveBufferRegion();
}

bool MainComponent::feedWriter (size_t slot, const float* samples, int numSamples) noexcept
{
    auto& writer = *writers[slot];

    if (slot >= writerFeeds.size())
        return writer.write (&samples, numSamples);

    auto& feed = writerFeeds[slot];
    const int capacity = (int) feed.samples.size();

    if (feed.count + numSamples > capacity)
    {
        if (feed.count > 0)
        {
            const float* gathered = feed.samples.data();
            const bool accepted = writer.write (&gathered, feed.count);
            feed.count = 0;

            if (! accepted)
                return false;
        }

        if (numSamples > capacity)
            return writer.write (&samples, numSamples);
    }

    std::memcpy (feed.samples.data() + feed.count, samples, sizeof (float) * (size_t) numSamples);
    feed.count += numSamples;

    if (feed.count < feedSamples)
        return true;

    const float* gathered = feed.samples.data();
    const bool accepted = writer.write (&gathered, feed.count);
    feed.count = 0;
    return accepted;
}
