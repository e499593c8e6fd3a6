#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/DeviceList.h"
#include "engine/JackDevice.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"

namespace
{
    // A JACK client of the test's own whose output port p plays p + 1 in every sample, so a
    // recorded sample says which port it came from.
    class PortNumberSource final
    {
    public:
        PortNumberSource (const JackLibrary& library, int numPorts) : jack (library)
        {
            jack_status_t status {};
            client = jack.clientOpen ("source", JackNoStartServer, &status);
            if (client == nullptr)
                return;

            for (int p = 0; p < numPorts; ++p)
                ports.push_back (jack.portRegister (client, ("out_" + juce::String (p + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

            jack.setProcessCallback (client, process, this);
            jack.activate (client);
        }

        ~PortNumberSource()
        {
            if (client != nullptr)
                jack.clientClose (client);
        }

    private:
        static int process (jack_nframes_t numFrames, void* arg)
        {
            auto& self = *static_cast<PortNumberSource*> (arg);
            for (size_t p = 0; p < self.ports.size(); ++p)
            {
                auto* out = static_cast<float*> (self.jack.portGetBuffer (self.ports[p], numFrames));
                for (jack_nframes_t i = 0; i < numFrames; ++i)
                    out[i] = (float) (p + 1);
            }
            return 0;
        }

        const JackLibrary& jack;
        jack_client_t* client = nullptr;
        std::vector<jack_port_t*> ports;
    };

    // Notes what each block brings: how many inputs, what each input holds, where the block
    // starts on the device's clock, and whether the frames follow on.
    class BlockProbe final : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override
        {
            timeline = dynamic_cast<DeviceTimeline*> (device);
            starts.fetch_add (1);
        }

        void audioDeviceStopped() override {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            channelCount.store (numInputs);
            for (int i = 0; i < juce::jmin (numInputs, 4); ++i)
                lastValue[(size_t) i].store (inputs[i] != nullptr ? inputs[i][numSamples - 1] : -1.0f);

            if (timeline != nullptr)
            {
                const auto frame = timeline->getBlockStartFrame();
                if (nextFrame >= 0 && frame != nextFrame)
                    jumps.fetch_add (1);
                nextFrame = frame + numSamples;
                for (int i = 0; i < juce::jmin (numInputs, 4); ++i)
                    connected[(size_t) i].store (timeline->isInputConnected (i));
            }
            blocks.fetch_add (1);
        }

        // Waits for a few more blocks to come.
        bool waitForBlocks (int count = 8)
        {
            const int target = blocks.load() + count;
            return runMessagesUntil ([&] { return blocks.load() >= target; }, 5000);
        }

        DeviceTimeline* timeline = nullptr;
        juce::int64 nextFrame = -1;
        std::atomic<int> starts { 0 }, blocks { 0 }, jumps { 0 }, channelCount { 0 };
        std::array<std::atomic<float>, 4> lastValue {};
        std::array<std::atomic<bool>, 4> connected {};
    };

    bool jackTool (const juce::String& tool, const juce::String& from, const juce::String& to)
    {
        juce::ChildProcess process;
        return process.start (juce::StringArray { "/usr/bin/" + tool, from, to }, 0) && process.waitForProcessToFinish (10000)
               && process.getExitCode() == 0;
    }
}

// On a real JACK server: input j always carries the source's port j; an input whose connection
// goes is silence in its own place while the others go on, the callback is never restarted and
// the frames follow on, and the connection is told. Devices are opened on a thread of their own
// while connections change (ThreadSanitizer watches this).
TEST (JackDevice, EveryInputKeepsItsPlaceWhateverTheConnections)
{
    JackServer server;
    if (! server.running)
        GTEST_SKIP() << "no JACK server could be started here (jackd missing?)";

    PortNumberSource source (*server.jack, 4);
    juce::AudioDeviceManager manager;
    addDeviceTypes (manager);
    ASSERT_TRUE (listInputDevices (manager).contains ("JACK - source")) << listInputDevices (manager).joinIntoString (", ");

    BlockProbe probe;
    std::thread opener ([&manager] { EXPECT_EQ (openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String()); });
    opener.join();
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    const auto expectInputs = [&probe] (std::array<float, 4> values, const char* when)
    {
        ASSERT_TRUE (probe.waitForBlocks()) << when;
        EXPECT_EQ (probe.channelCount.load(), 4) << when;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (probe.lastValue[i].load(), values[i]) << when << ", input " << i + 1;
            EXPECT_EQ (probe.connected[i].load(), values[i] != 0.0f) << when << ", input " << i + 1;
        }
    };

    expectInputs ({ 1.0f, 2.0f, 3.0f, 4.0f }, "all connected");
    ASSERT_TRUE (jackTool ("jack_disconnect", "source:out_2", "brivel-recorder:in_2"));
    juce::Thread::sleep (100);
    expectInputs ({ 1.0f, 0.0f, 3.0f, 4.0f }, "input 2 away");
    ASSERT_TRUE (jackTool ("jack_connect", "source:out_2", "brivel-recorder:in_2"));
    juce::Thread::sleep (100);
    expectInputs ({ 1.0f, 2.0f, 3.0f, 4.0f }, "input 2 back");

    EXPECT_EQ (probe.starts.load(), 1);   // never restarted
    EXPECT_EQ (probe.jumps.load(), 0);    // every frame delivered

    // Opened again and again off the message thread while a connection comes and goes.
    std::atomic<bool> flipping { true };
    std::thread flipper ([&flipping]
    {
        for (int i = 0; flipping.load() && i < 40; ++i)
            (void) jackTool (i % 2 == 0 ? "jack_disconnect" : "jack_connect", "source:out_3", "brivel-recorder:in_3");
    });
    for (int i = 0; i < 4; ++i)
    {
        std::thread reopener ([&manager] { (void) openInputDevice (manager, { "JACK", "source" }, 0.0); });
        reopener.join();
        EXPECT_TRUE (probe.waitForBlocks (4)) << "reopen " << i;
    }
    flipping.store (false);
    flipper.join();

    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
}

// The server dies under an open device: the device says so, and closing it does not hang.
TEST (JackDevice, AServerThatDiesIsToldAndTheDeviceClosesAfterIt)
{
    JackServer server;
    if (! server.running)
        GTEST_SKIP() << "no JACK server could be started here (jackd missing?)";

    PortNumberSource source (*server.jack, 2);
    juce::AudioDeviceManager manager;
    addDeviceTypes (manager);
    (void) listInputDevices (manager);
    ASSERT_EQ (openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String());
    BlockProbe probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    auto* device = dynamic_cast<JackInputDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    server.kill();
    EXPECT_TRUE (runMessagesUntil ([device] { return device->hasLostServer(); }, 5000));

    const auto closing = juce::Time::getMillisecondCounter();
    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 5000u);
}
