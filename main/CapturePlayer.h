#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The player the device manager calls, with the recorder as its source. It hands the source
// every input channel the device delivers: the framework's own player stops at 128 channels
// (the inputs beyond would silently give empty files) and, above 31 channels, allocates on every
// block. This one copies the inputs into a buffer of its own, sized when the device starts, so
// a block costs no allocation whatever the channel count.
class CapturePlayer final : public juce::AudioSourcePlayer
{
public:
    // Hides the base's: the source is also kept here, under this player's lock.
    void setSource (juce::AudioSource* newSource);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int totalNumInputChannels,
                                           float* const* outputChannelData, int totalNumOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

private:
    juce::CriticalSection lock;
    juce::AudioSource* source = nullptr;
    juce::AudioBuffer<float> work;
};
