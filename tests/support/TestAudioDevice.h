#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/DeviceTimeline.h"

// A device type of the tests' own. Its devices run no thread: the test drives the callback
// itself, block by block, with a signal it chooses.
struct TestDeviceDescription
{
    juce::String name;
    int numInputs = 2;
    juce::Array<double> rates { 44100.0, 48000.0 };
};

class TestAudioDevice;

class TestAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit TestAudioDeviceType (std::vector<TestDeviceDescription> descriptions, const juce::String& typeName = "Test");
    ~TestAudioDeviceType() override;

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    std::vector<TestDeviceDescription> descriptions;
    std::atomic<int> scans { 0 };
};

// Like a device with a frame clock (our JACK devices), it tells the engine the frame each block
// starts at and which inputs have a connection; a test can take an input's connection away (it
// then delivers silence in its place), skip frames and count xruns.
class TestAudioDevice final : public juce::AudioIODevice,
                              public engine::DeviceTimeline
{
public:
    explicit TestAudioDevice (const TestDeviceDescription& description);
    ~TestAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return description.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return currentCallback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Delivers one block of numSamples (at most the buffer size) to the running callback.
    // signal(channel, frame) gives each input sample; frames count up from the device's start.
    void pump (int numSamples, const std::function<float (int, juce::int64)>& signal);

    // The device's clock moves on by numFrames that are never delivered (a stall, an xrun).
    void skipFrames (juce::int64 numFrames) { framesDelivered += numFrames; }

    // An input without a connection delivers silence, in its own place.
    void setInputConnected (int input, bool isConnected) { connected[(size_t) input].store (isConnected); }

    void addXRuns (int count) { xruns += count; }

    // Like a JACK device, it can tell its callback when it has ended (taken when it starts).
    bool tellsItsEnd() const noexcept override { return endIsTold; }
    void end();
    bool endIsTold = false;
    int getXRunCount() const noexcept override { return xruns.load(); }

    juce::int64 getBlockStartFrame() const noexcept override { return blockStartFrame; }
    bool isInputConnected (int input) const noexcept override
    {
        return input < 0 || input >= (int) connected.size() || connected[(size_t) input].load();
    }

    // With a clock start set (microseconds since 1970), frame 0 is at that time, and the device
    // tells each block's time (as a JACK device does) or, with `lateness`, only has its blocks
    // arrive that much after their time (a thread woken late); otherwise they arrive when pumped.
    juce::int64 clockStartMicros = -1;
    std::function<juce::int64 (juce::int64)> lateness;

    juce::int64 frameMicros (juce::int64 frame) const noexcept
    {
        return clockStartMicros + (juce::int64) std::llround ((double) frame * 1.0e6 / rate);
    }

    bool tellsBlockStartTimes() const noexcept override { return clockStartMicros >= 0 && ! lateness; }

    // With a clock start set: the device tells block times, but fails to read its clock (as a
    // JACK device whose server's cycle times can't be had); its blocks arrive on time.
    bool clockUnreadable = false;

    bool getBlockStartTime (juce::int64& microsSinceEpoch) const noexcept override
    {
        if (! tellsBlockStartTimes() || clockUnreadable)
            return false;
        microsSinceEpoch = frameMicros (blockStartFrame);
        return true;
    }

    // How far ahead of the system's millisecond counter the device's blocks arrive: a test moves
    // it on to have the next block come that much later than it is pumped (a stall of minutes).
    std::atomic<juce::uint32> arrivalAheadMs { 0 };

    juce::uint32 getBlockArrivalMilliseconds() const noexcept override
    {
        return juce::Time::getMillisecondCounter() + arrivalAheadMs.load();
    }

    juce::int64 getBlockArrivalMicros() const noexcept override
    {
        if (clockStartMicros < 0)
            return engine::wallClockMicros();
        return frameMicros (blockStartFrame) + (lateness ? lateness (blockStartFrame) : 0);
    }

    // Delivers numFrames of the rig's tone, or of a constant, in blocks of blockSize.
    void pumpTone (juce::int64 numFrames, int blockSize = 512);
    void pumpConstant (juce::int64 numFrames, float value, int blockSize = 512);

    // The device currently open, if any (the tests open at most one at a time).
    static TestAudioDevice* current();

    // Pumps the current device, if any, from any thread: the device can't be closed or
    // deleted meanwhile. Returns false when no device was open.
    static bool pumpCurrent (int numSamples, const std::function<float (int, juce::int64)>& signal);

    TestDeviceDescription description;
    juce::int64 framesDelivered = 0;
    juce::int64 blockStartFrame = 0;
    std::vector<std::atomic<bool>> connected;
    std::atomic<int> xruns { 0 };

    // How many times any test device has been opened, and the most that were open at once.
    static inline std::atomic<int> opens { 0 };
    static inline std::atomic<int> openAtOnce { 0 };
    static inline std::atomic<int> mostOpenAtOnce { 0 };

    // While set, open() waits for this event first: a device that is slow to open.
    static inline std::atomic<juce::WaitableEvent*> openGate { nullptr };

private:
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    juce::BigInteger activeInputs;
    std::vector<std::vector<float>> inputData;
    std::vector<const float*> inputPointers;
    double rate = 0.0;
    int bufferSize = 512;
    bool opened = false;
};
