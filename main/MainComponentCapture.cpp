// The audio callback: level following for every input, and the take's writers fed.
// Real-time code: no allocation, no user interface, no disk; only channelLock is taken.
#include "main/MainComponent.h"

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
    const int numLevels = juce::jmin (channelLevels.size(), levelFollowers.size());
    const bool recording = isRecording.load (std::memory_order_acquire);
    const int numSlotChannels = recording ? (int) slotForChannel.size() : 0;
    // The take's depth is published with isRecording; read it only during a take.
    const juce::int64 bytesPerBlock = recording ? (juce::int64) (takeBits / 8) * n : 0;

    for (int i = 0; i < numChannels; ++i)
    {
        const float* samples = buffer.getReadPointer (i, info.startSample);

        if (i < numLevels)
            channelLevels.getUnchecked (i)->store (levelFollowers.getUnchecked (i)->process (samples, n),
                                                   std::memory_order_relaxed);

        if (i < numSlotChannels)
        {
            const int slot = slotForChannel[(size_t) i];

            if (slot >= 0 && (size_t) slot < writers.size() && writers[(size_t) slot] != nullptr)
            {
                if (! writers[(size_t) slot]->write (&samples, n))
                {
                    isRecording.store (false, std::memory_order_release);
                    diskWriteError.store (true, std::memory_order_release);
                    break;
                }

                bytesRecorded.fetch_add (bytesPerBlock, std::memory_order_relaxed);
            }
        }
    }

    info.clearActiveBufferRegion();
}
