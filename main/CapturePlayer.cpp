/*
 * Passes each device block through an audio source in place and returns the result to the device's
 * outputs. The device start sizes a work buffer; each callback packs the active inputs into its
 * first channels, lets the source process them there, then copies the same channels to the active
 * outputs. The source pointer and the buffer are shared by the setup calls and the callback, so
 * one lock guards both.
 */
#include "main/CapturePlayer.h"

void CapturePlayer::setSource (juce::AudioSource* newSource)
{
    juce::AudioSourcePlayer::setSource (newSource);   // prepares the new source, releases the old
    const juce::ScopedLock sl (lock);
    source = newSource;
}

void CapturePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    juce::AudioSourcePlayer::audioDeviceAboutToStart (device);

    const int inputs = device->getActiveInputChannels().countNumberOfSetBits();
    const int outputs = device->getActiveOutputChannels().countNumberOfSetBits();
    const int block = juce::jmax (1, device->getCurrentBufferSizeSamples());
    // At least one sample long, because the callback steps by the buffer's length and a length of
    // 0 would never advance. It is allocated before the lock is taken, so the callback does not
    // wait for the allocation.
    juce::AudioBuffer<float> sized (juce::jmax (1, inputs, outputs), block);
    const juce::ScopedLock sl (lock);
    work = std::move (sized);
}

void CapturePlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int totalNumInputChannels,
                                                      float* const* outputChannelData, int totalNumOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock sl (lock);

    // The inputs and outputs that are active, in order, as the framework's player counts them.
    int numInputs = 0, numOutputs = 0;
    for (int i = 0; i < totalNumInputChannels; ++i)
        numInputs += inputChannelData[i] != nullptr ? 1 : 0;
    for (int i = 0; i < totalNumOutputChannels; ++i)
        numOutputs += outputChannelData[i] != nullptr ? 1 : 0;

    // Inputs beyond the buffer's channels are dropped and outputs beyond them stay silent. With 1
    // active input and 2 outputs this is 2, and the second channel is handed over cleared.
    const int numChannels = juce::jmin (work.getNumChannels(), juce::jmax (numInputs, numOutputs));

    // A block longer than the device announced goes through in pieces of the buffer's size.
    for (int offset = 0; offset < numSamples && source != nullptr && numChannels > 0; offset += work.getNumSamples())
    {
        // A block of 600 samples with a buffer of 256 goes through as 256, 256 and 88.
        const int n = juce::jmin (work.getNumSamples(), numSamples - offset);
        int channel = 0;

        for (int i = 0; i < totalNumInputChannels && channel < numChannels; ++i)
            if (inputChannelData[i] != nullptr)
                work.copyFrom (channel++, 0, inputChannelData[i] + offset, n);

        // Without this, channels that have no input would still hold what the previous piece left
        // in them.
        for (; channel < numChannels; ++channel)
            work.clear (channel, 0, n);

        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&work, 0, n));

        channel = 0;
        for (int i = 0; i < totalNumOutputChannels; ++i)
            if (outputChannelData[i] != nullptr)
            {
                if (channel < numChannels)
                    juce::FloatVectorOperations::copy (outputChannelData[i] + offset, work.getReadPointer (channel), n);
                else
                    juce::FloatVectorOperations::clear (outputChannelData[i] + offset, n);
                ++channel;
            }
    }

    // The loop above wrote nothing in these cases, so the outputs still need their silence.
    if (source == nullptr || numChannels == 0)
        for (int i = 0; i < totalNumOutputChannels; ++i)
            if (outputChannelData[i] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);
}
