#pragma once

#include <gtest/gtest.h>

#include "engine/Recorder.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

// The engine on a test device, with no window and no display: the test delivers the blocks.
// Takes go into a fresh folder of the rig's own; the engine's events are collected.
class EngineRig final : private engine::Recorder::Listener
{
public:
    explicit EngineRig (TestDeviceDescription description = { "Eight", 8, { 44100.0, 48000.0 } }, double rate = 48000.0)
        : type ({ description })
    {
        destination.createDirectory();
        device.reset (static_cast<TestAudioDevice*> (type.createDevice ({}, description.name)));
        juce::BigInteger inputs;
        inputs.setRange (0, description.numInputs, true);
        (void) device->open (inputs, {}, rate, 1024);
        recorder.setDeviceLossTimeout (0);   // the test delivers the blocks, at its own pace
        device->start (&recorder);
        recorder.addListener (this);
    }

    ~EngineRig() override
    {
        recorder.removeListener (this);
        device->close();
        destination.deleteRecursively();
    }

    // Takes go into the given folder from now on.
    void recordInto (const juce::File& folder)
    {
        destination.deleteRecursively();
        destination = folder;
    }

    engine::TakeDescription take (std::vector<int> channels, int bits = 24, const juce::String& prefix = "Track") const
    {
        engine::TakeDescription t;
        t.folder = destination;
        t.prefix = prefix;
        t.channels = std::move (channels);
        t.sampleRate = device->getCurrentSampleRate();
        t.bitsPerSample = bits;
        return t;
    }

    // The device starts again as one that says when it ends (a JACK server's).
    void startDeviceThatTellsItsEnd()
    {
        device->endIsTold = true;
        device->stop();
        device->start (&recorder);
    }

    // Delivers numFrames of the rig's tone, or of a constant, in blocks of blockSize.
    void pumpTone (juce::int64 numFrames, int blockSize = 512) { device->pumpTone (numFrames, blockSize); }
    void pumpConstant (int numFrames, float value, int blockSize = 512) { device->pumpConstant (numFrames, value, blockSize); }

    // Stops the take and waits for its closed event.
    const engine::ClosedTake& stopAndWait()
    {
        const size_t before = closed.size();
        recorder.stop();
        EXPECT_TRUE (runMessagesUntil ([&] { return closed.size() > before; })) << "the take's files were not closed";
        static const engine::ClosedTake none;
        return closed.size() > before ? closed.back() : none;
    }

    // Delivers the tone a tenth of a second at a time, a little faster than real time, until the
    // engine reports a halted take or maxBlocks have gone.
    void pumpUntilHalted (int maxBlocks)
    {
        for (int i = 0; i < maxBlocks && halts.empty(); ++i)
        {
            pumpTone (4800);
            runMessagesFor (20);
        }
    }

    bool waitForHalt (int timeoutMs = 20000)
    {
        return runMessagesUntil ([this] { return ! halts.empty(); }, timeoutMs);
    }

    engine::Recorder recorder;
    TestAudioDeviceType type;
    std::unique_ptr<TestAudioDevice> device;
    juce::File destination = juce::File::createTempFile ("takes");
    std::vector<engine::TakeHalt> halts;
    std::vector<engine::ClosedTake> closed;
    std::vector<engine::TimelineEvent> timeline;
    int devicesEnded = 0;

private:
    void takeHalted (const engine::TakeHalt& halt) override { halts.push_back (halt); }
    void takeClosed (const engine::ClosedTake& take) override { closed.push_back (take); }
    void timelineChanged (const engine::TimelineEvent& event) override { timeline.push_back (event); }
    void deviceEnded (const engine::DeviceEnded&) override { ++devicesEnded; }
};
