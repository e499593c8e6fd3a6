/*
 * Implements an audio device that produces sound only when pumped: the samples are generated and
 * handed to the callback on the calling thread. An open device registers itself as the current
 * one, which is how pumpCurrent() reaches it from any thread. callbackLock guards the callback
 * while a block runs, and currentDeviceMutex keeps the current device from closing during
 * pumpCurrent(). Both pumpCurrent() and close() take currentDeviceMutex first; keep that order to
 * avoid a deadlock.
 */
#include "support/TestAudioDevice.h"

#include <atomic>
#include <mutex>

#include "tools/ToneSignal.h"

namespace
{
    std::atomic<TestAudioDevice*> currentDevice { nullptr };
    // Recursive, so a callback that closes the device during pumpCurrent() can take it again on
    // the same thread.
    std::recursive_mutex currentDeviceMutex;   // held while the current device is pumped or closed
}

TestAudioDeviceType::TestAudioDeviceType (std::vector<TestDeviceDescription> deviceDescriptions, const juce::String& deviceTypeName)
    : juce::AudioIODeviceType (deviceTypeName), descriptions (std::move (deviceDescriptions))
{
}

TestAudioDeviceType::~TestAudioDeviceType() = default;

juce::StringArray TestAudioDeviceType::getDeviceNames (bool) const
{
    juce::StringArray names;
    for (const auto& description : descriptions)
        names.add (description.name);
    return names;
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames (true).indexOf (device->getName()) : -1;
}

// Tries the input name first and the output name only if that matches nothing. Empty names are
// skipped. The caller owns the new device.
juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    for (const auto& wanted : { inputDeviceName, outputDeviceName })
        for (const auto& description : descriptions)
            if (wanted.isNotEmpty() && description.name == wanted)
                return new TestAudioDevice (description);

    return nullptr;
}

// connected gets its final size here, since a vector of atomics can't grow later.
TestAudioDevice::TestAudioDevice (const TestDeviceDescription& s)
    : juce::AudioIODevice (s.name, "Test"), description (s),
      connected ((size_t) juce::jmax (0, s.numInputs))
{
    for (auto& input : connected)
        input.store (true);
}

TestAudioDevice::~TestAudioDevice()
{
    close();
}

juce::StringArray TestAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < description.numInputs; ++i)
        names.add ("in " + juce::String (i + 1));
    return names;
}

juce::String TestAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger&,
                                    double sampleRate, int bufferSizeSamples)
{
    if (auto* gate = openGate.load())
        gate->wait (-1);

    // Reopening ends the earlier session first, so openAtOnce doesn't count this device twice.
    close();
    ++opens;
    mostOpenAtOnce = juce::jmax (mostOpenAtOnce.load(), ++openAtOnce);
    // An unsupported rate falls back instead of failing: 96000 on a device with 44100 and 48000
    // opens at 44100.
    rate = description.rates.contains (sampleRate) ? sampleRate : description.rates.getFirst();
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    activeInputs = inputChannels;
    // Clears requested inputs the device doesn't have. With 2 inputs and bits 0 to 4 set, the
    // highest bit is 4, so 4 + 1 - 2 = 3 bits are cleared from bit 2 on.
    activeInputs.setRange (description.numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - description.numInputs), false);

    const int numActive = activeInputs.countNumberOfSetBits();
    inputData.assign ((size_t) numActive, std::vector<float> ((size_t) juce::jmax (bufferSize, 4096)));
    inputPointers.assign ((size_t) numActive, nullptr);
    opened = true;
    // Registered last, so pumpCurrent() can't find a device whose buffers aren't ready.
    const std::lock_guard<std::recursive_mutex> guard (currentDeviceMutex);
    currentDevice = this;
    return {};
}

void TestAudioDevice::close()
{
    const std::lock_guard<std::recursive_mutex> guard (currentDeviceMutex);
    stop();
    if (opened)
        --openAtOnce;
    opened = false;
    // Clears the registration only if it is still this device's; another device opened since stays
    // current.
    TestAudioDevice* expected = this;
    currentDevice.compare_exchange_strong (expected, nullptr);
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    // The callback prepares before it is stored, so no block can reach it too early.
    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);

    const juce::ScopedLock sl (callbackLock);
    currentCallback = callback;
}

void TestAudioDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        // Waits for a block in progress. Taking the pointer out here means a second stop() doesn't
        // notify the callback again.
        const juce::ScopedLock sl (callbackLock);
        old = currentCallback;
        currentCallback = nullptr;
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

void TestAudioDevice::pump (int numSamples, const std::function<float (int, juce::int64)>& signal)
{
    const juce::ScopedLock sl (callbackLock);

    if (currentCallback == nullptr)
        return;

    // Trims the block to the allocated buffers, or to the same minimum of 4096 when no input is
    // active.
    numSamples = juce::jmin (numSamples, (int) (inputData.empty() ? 4096 : inputData[0].size()));

    // Active inputs are packed: with inputs 0 and 2 active, input 2 uses slot 1, but signal still
    // gets channel 2.
    int slot = 0;
    for (int channel = 0; channel < description.numInputs; ++channel)
    {
        if (! activeInputs[channel])
            continue;

        auto& data = inputData[(size_t) slot];
        const bool delivered = connected[(size_t) channel].load();
        for (int i = 0; i < numSamples; ++i)
            data[(size_t) i] = delivered ? signal (channel, framesDelivered + i) : 0.0f;

        inputPointers[(size_t) slot] = data.data();
        ++slot;
    }

    const juce::AudioIODeviceCallbackContext context;
    // Set before the callback, which may ask for this block's start frame or time; the running
    // count moves on only afterwards.
    blockStartFrame = framesDelivered;
    currentCallback->audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(),
                                                       nullptr, 0, numSamples, context);
    framesDelivered += numSamples;
}

TestAudioDevice* TestAudioDevice::current()
{
    return currentDevice.load();
}

void TestAudioDevice::pumpTone (juce::int64 numFrames, int blockSize)
{
    // The last block may be short: 1200 frames in blocks of 512 give 512, 512 and 176. Keep
    // blockSize within pump()'s limit, as done advances by the full blockSize.
    for (juce::int64 done = 0; done < numFrames; done += blockSize)
        pump ((int) juce::jmin ((juce::int64) blockSize, numFrames - done),
              [] (int channel, juce::int64 frame) { return tone::sample ((std::uint64_t) frame, channel); });
}

void TestAudioDevice::pumpConstant (juce::int64 numFrames, float value, int blockSize)
{
    for (juce::int64 done = 0; done < numFrames; done += blockSize)
        pump ((int) juce::jmin ((juce::int64) blockSize, numFrames - done), [value] (int, juce::int64) { return value; });
}

void TestAudioDevice::end()
{
    const juce::ScopedLock sl (callbackLock);
    if (currentCallback != nullptr)
        currentCallback->audioDeviceError ("ended");
}

bool TestAudioDevice::pumpCurrent (int numSamples, const std::function<float (int, juce::int64)>& signal)
{
    const std::lock_guard<std::recursive_mutex> guard (currentDeviceMutex);

    if (auto* device = currentDevice.load())
    {
        device->pump (numSamples, signal);
        // True means a device was open, even if it had no callback to take the block.
        return true;
    }

    return false;
}
