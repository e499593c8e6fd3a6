#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/DeviceList.h"
#include "engine/JackDevice.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "tools/ToneSignal.h"

namespace
{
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
    std::int64_t toneFrameOf (int code, int channel)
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
            timeline = dynamic_cast<DeviceTimeline*> (device);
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
                    connected[(size_t) i].store (timeline->isInputConnected (i));
            blocks.fetch_add (1);
        }

        // Waits for a few more blocks to come.
        bool waitForBlocks (int count = 8)
        {
            const int target = blocks.load() + count;
            return runMessagesUntil ([&] { return blocks.load() >= target; }, 5000);
        }

        DeviceTimeline* timeline = nullptr;
        std::atomic<int> starts { 0 }, blocks { 0 }, channelCount { 0 }, errors { 0 };
        std::array<std::atomic<int>, 4> carries {};
        std::array<std::atomic<bool>, 4> connected {};
    };

    // A JACK server of the test's own with the tone client on it, and a device manager with our
    // device types that lists it.
    struct JackRig
    {
        explicit JackRig (int numPorts) : source (numPorts)
        {
            addDeviceTypes (manager);
            listed = server.running && source.waitUntilListed (manager);
        }

        JackServer server;
        ToneSource source;
        juce::AudioDeviceManager manager;
        bool listed = false;
    };

    bool jackTool (const juce::String& tool, const juce::String& from, const juce::String& to)
    {
        juce::ChildProcess process;
        return process.start (juce::StringArray { "/usr/bin/" + tool, from, to }, 0) && process.waitForProcessToFinish (10000)
               && process.getExitCode() == 0;
    }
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

// On a real JACK server: input j always carries the source's port j; an input whose connection
// goes is silence in its own place while the others go on, the callback is never restarted, and
// the connection is told. Devices are opened on a thread of their own
// while connections change (ThreadSanitizer watches this).
TEST_F (JackDevice, EveryInputKeepsItsPlaceWhateverTheConnections)
{
    ASSERT_TRUE (listInputDevices (manager).contains ("JACK - source")) << listInputDevices (manager).joinIntoString (", ");

    BlockProbe probe;
    std::thread opener ([this] { EXPECT_EQ (openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String()); });
    opener.join();
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    // 1: the input carries its own port's tone; 0: silence.
    const auto expectInputs = [&probe] (std::array<int, 4> carried, const char* when)
    {
        ASSERT_TRUE (probe.waitForBlocks()) << when;
        EXPECT_EQ (probe.channelCount.load(), 4) << when;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (probe.carries[i].load(), carried[i]) << when << ", input " << i + 1;
            EXPECT_EQ (probe.connected[i].load(), carried[i] != 0) << when << ", input " << i + 1;
        }
    };

    expectInputs ({ 1, 1, 1, 1 }, "all connected");
    ASSERT_TRUE (jackTool ("jack_disconnect", "source:out_2", "brivel-recorder:in_2"));
    juce::Thread::sleep (100);
    expectInputs ({ 1, 0, 1, 1 }, "input 2 away");
    ASSERT_TRUE (jackTool ("jack_connect", "source:out_2", "brivel-recorder:in_2"));
    juce::Thread::sleep (100);
    expectInputs ({ 1, 1, 1, 1 }, "input 2 back");

    EXPECT_EQ (probe.starts.load(), 1);   // never restarted

    // Opened again and again off the message thread while a connection comes and goes.
    std::atomic<bool> flipping { true };
    std::thread flipper ([&flipping]
    {
        for (int i = 0; flipping.load() && i < 40; ++i)
            (void) jackTool (i % 2 == 0 ? "jack_disconnect" : "jack_connect", "source:out_3", "brivel-recorder:in_3");
    });
    for (int i = 0; i < 4; ++i)
    {
        std::thread reopener ([this] { (void) openInputDevice (manager, { "JACK", "source" }, 0.0); });
        reopener.join();
        EXPECT_TRUE (probe.waitForBlocks (4)) << "reopen " << i;
    }
    flipping.store (false);
    flipper.join();

    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
}

// The server dies under an open device: the device says so, and closing it does not hang.
TEST_F (JackDevice, AServerThatDiesIsToldAndTheDeviceClosesAfterIt)
{
    (void) listInputDevices (manager);
    ASSERT_EQ (openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String());
    BlockProbe probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    auto* device = dynamic_cast<JackInputDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    rig.server.kill();
    EXPECT_TRUE (runMessagesUntil ([&probe] { return probe.errors.load() > 0; }, 5000));

    const auto closing = juce::Time::getMillisecondCounter();
    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 5000u);
}
