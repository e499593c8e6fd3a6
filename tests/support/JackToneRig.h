#pragma once

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/DeviceList.h"
#include "engine/DeviceTimeline.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "tools/ToneSignal.h"

// The JACK devices' tests' rig: a server of the test's own, the tone client on it as the source,
// a callback that notes what each block brings, and the fixture that starts them.

// The rig's tone client as the source, a process of its own (as a source is): port j plays
// the tone of channel j.
class ToneSource final
{
public:
    explicit ToneSource (int numPorts)
    {
        // Dies with the test program (setpriv's parent-death signal), as the server does.
        started = process.start (juce::StringArray { "/usr/bin/setpriv", "--pdeathsig", "KILL", "--", TONE_CLIENT, "--ports",
                                                     juce::String (numPorts), "--name", "source" }, 0);
    }

    ~ToneSource()
    {
        if (process.isRunning())
            (void) process.kill();
    }

    // Waits until the server lists the source's ports.
    bool waitUntilListed (juce::AudioDeviceManager& manager)
    {
        for (int i = 0; started && i < 100; ++i)
        {
            for (auto* type : manager.getAvailableDeviceTypes())
                if (type->getTypeName() == "JACK")
                {
                    type->scanForDevices();
                    if (type->getDeviceNames (true).contains ("source"))
                        return true;
                }
            juce::Thread::sleep (100);
        }
        return false;
    }

private:
    juce::ChildProcess process;
    bool started = false;
};

// The tone frame a sample of a channel was played at (the tone is solvable: see ToneSignal.h).
inline std::int64_t toneFrameOf (int code, int channel)
{
    // The step's inverse modulo the period, found once.
    static const std::int64_t inverse = []
    {
        for (std::int64_t x = 1; x < (std::int64_t) tone::period; ++x)
            if (x * (std::int64_t) tone::step % (std::int64_t) tone::period == 1)
                return x;
        return (std::int64_t) 0;
    }();
    const auto p = (std::int64_t) tone::period;
    const auto shifted = ((code + 32768 - (std::int64_t) channel * (std::int64_t) tone::channelStep) % p + p) % p;
    return shifted * inverse % p;
}

// Notes what each block brings: how many inputs, what each input holds, and whether each
// input has a connection.
class BlockProbe final : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        timeline = dynamic_cast<engine::DeviceTimeline*> (device);
        starts.fetch_add (1);
    }

    void audioDeviceStopped() override {}

    // The device's end, as a recorder is told it (on a thread of the device's).
    void audioDeviceError (const juce::String&) override { errors.fetch_add (1); }

    // What input i carries in a block: its own port's tone (1), silence (0), anything else (-1).
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        channelCount.store (numInputs);
        const auto codeOf = [&] (int i) { return (int) std::lround (inputs[i][numSamples - 1] * 32768.0f); };
        const auto toneFrame = numInputs > 0 ? toneFrameOf (codeOf (0), 0) : 0;
        for (int i = 0; i < juce::jmin (numInputs, 4); ++i)
        {
            const bool silent = juce::FloatVectorOperations::findMinAndMax (inputs[i], numSamples) == juce::Range<float>();
            const bool ownTone = tone::sampleCode ((std::uint64_t) toneFrame, i) == codeOf (i);
            carries[(size_t) i].store (silent ? 0 : (ownTone ? 1 : -1));
        }

        if (timeline != nullptr)
            for (int i = 0; i < juce::jmin (numInputs, 4); ++i)
            {
                const bool now = timeline->isInputConnected (i);
                if (now != (carries[(size_t) i].load() != 0))
                    toldOtherwise[(size_t) i].fetch_add (1);
                if (now != connected[(size_t) i].load())
                    changesTold[(size_t) i].fetch_add (1);

                // The first blocks after an input's connection is seen again carry its tone.
                if (now && ! connected[(size_t) i].load())
                    blocksSinceReconnect[(size_t) i] = 0;
                if (now && blocksSinceReconnect[(size_t) i] >= 0 && blocksSinceReconnect[(size_t) i] < 8)
                {
                    if (carries[(size_t) i].load() != 1)
                        silentAfterReconnect[(size_t) i].fetch_add (1);
                    ++blocksSinceReconnect[(size_t) i];
                }
                connected[(size_t) i].store (now);
            }
        blocks.fetch_add (1);
    }

    // Waits for a few more blocks to come.
    bool waitForBlocks (int count = 8)
    {
        const int target = blocks.load() + count;
        return runMessagesUntil ([&] { return blocks.load() >= target; }, 5000);
    }

    engine::DeviceTimeline* timeline = nullptr;
    std::atomic<int> starts { 0 }, blocks { 0 }, channelCount { 0 }, errors { 0 };
    std::array<std::atomic<int>, 4> carries {};
    std::array<std::atomic<bool>, 4> connected {};

    // Of the first eight blocks after each time an input was seen connected again, those
    // that did not carry its tone.
    std::array<std::atomic<int>, 4> silentAfterReconnect {};
    std::array<int, 4> blocksSinceReconnect { -1, -1, -1, -1 };   // the audio thread's

    // Blocks in which an input was told connected while it carried silence, or told without
    // a connection while it carried its tone; and how often what was told changed.
    std::array<std::atomic<int>, 4> toldOtherwise {}, changesTold {};
};

// A JACK server of the test's own with the tone client on it, and a device manager with our
// device types that lists it.
struct JackRig
{
    explicit JackRig (int numPorts) : source (numPorts)
    {
        engine::addDeviceTypes (manager);
        listed = server.running && source.waitUntilListed (manager) && waitForPorts (numPorts);
    }

    // The source registers its ports one by one: a device made as soon as it is listed may
    // have found only the first (on a loaded machine the test then had two inputs of four).
    bool waitForPorts (int numPorts)
    {
        jack_status_t status {};
        auto* client = server.jack->clientOpen ("brivel-test-ports", JackNoStartServer, &status);
        if (client == nullptr)
            return false;

        int found = 0;
        for (int i = 0; i < 100 && found < numPorts; ++i)
        {
            found = 0;
            if (const char** names = server.jack->getPorts (client, "^source:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
            {
                while (names[found] != nullptr)
                    ++found;
                server.jack->free (names);
            }
            if (found < numPorts)
                juce::Thread::sleep (100);
        }
        server.jack->clientClose (client);
        if (found < numPorts)
            return false;

        // A scan made before the last port came has left a client listing fewer: scanned again.
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                type->scanForDevices();
        return true;
    }

    JackServer server;
    ToneSource source;
    juce::AudioDeviceManager manager;
    bool listed = false;
};

inline bool jackTool (const juce::String& tool, const juce::String& from, const juce::String& to)
{
    juce::ChildProcess process;
    return process.start (juce::StringArray { "/usr/bin/" + tool, from, to }, 0) && process.waitForProcessToFinish (10000)
           && process.getExitCode() == 0;
}

class JackDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! rig.server.running)
            GTEST_SKIP() << "no JACK server could be started here (jackd missing?)";
        ASSERT_TRUE (rig.listed) << "the tone client did not show on the server";
    }

    JackRig rig { 4 };
    juce::AudioDeviceManager& manager = rig.manager;
};
