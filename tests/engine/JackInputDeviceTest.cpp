#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/DeviceList.h"
#include "engine/JackInputDevice.h"
#include "engine/Recorder.h"
#include "support/JackToneRig.h"
#include "support/WavFile.h"

// On a real JACK server: input j always carries the source's port j; an input whose connection
// goes is silence in its own place while the others go on, the callback is never restarted, and
// the connection is told. Devices are opened on a thread of their own
// while connections change (ThreadSanitizer watches this).
TEST_F (JackDevice, EveryInputKeepsItsPlaceWhateverTheConnections)
{
    ASSERT_TRUE (engine::listInputDevices (manager).contains ("JACK - source")) << engine::listInputDevices (manager).joinIntoString (", ");

    BlockProbe probe;
    std::thread opener ([this] { EXPECT_EQ (engine::openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String()); });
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

    // From the first block in which the connection is seen again, the input carries its port's
    // tone (not the silent buffer it had while away). JACK may hand the new connection's data a
    // cycle after it tells of it: one block of grace.
    EXPECT_LE (probe.silentAfterReconnect[1].load(), 1);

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
        std::thread reopener ([this] { (void) engine::openInputDevice (manager, { "JACK", "source" }, 0.0); });
        reopener.join();
        EXPECT_TRUE (probe.waitForBlocks (4)) << "reopen " << i;
    }
    flipping.store (false);
    flipper.join();

    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
}

// Each block tells an input's connection as the block carries it: told without one from the
// first block whose buffer is silence because the connection went, and connected again from the
// first that carries the port's tone, never a block late either way. (Read on a thread of the
// device's after JACK's notice, each change was told two blocks late, and so were the take's
// events against where the file's silence begins and ends.) A busy loop on every core beside it,
// as a loaded machine would have.
TEST_F (JackDevice, EachBlockTellsTheConnectionItsInputCarries)
{
    ASSERT_EQ (engine::openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String());
    BlockProbe probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    std::atomic<bool> busy { true };
    std::vector<std::thread> load;
    for (unsigned i = 0; i < juce::jmax (1u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back ([&busy]
        {
            const auto end = juce::Time::getMillisecondCounter() + 20000;   // bounded, whatever happens
            while (busy.load (std::memory_order_relaxed) && juce::Time::getMillisecondCounter() < end) {}
        });

    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (jackTool ("jack_disconnect", "source:out_2", "brivel-recorder:in_2")) << "round " << round;
        ASSERT_TRUE (probe.waitForBlocks (4)) << "round " << round;
        ASSERT_TRUE (jackTool ("jack_connect", "source:out_2", "brivel-recorder:in_2")) << "round " << round;
        ASSERT_TRUE (probe.waitForBlocks (4)) << "round " << round;
    }
    busy.store (false);
    for (auto& thread : load)
        thread.join();

    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
    EXPECT_EQ (probe.toldOtherwise[1].load(), 0);
    EXPECT_EQ (probe.changesTold[1].load(), 1 + 2 * rounds);   // the first block's, then each change once
    for (const size_t i : std::array<size_t, 3> { 0, 2, 3 })
        EXPECT_EQ (probe.toldOtherwise[i].load() + probe.changesTold[i].load(), 1) << "input " << i + 1;
}

// The server dies under an open device: the device says so, and closing it does not hang.
TEST_F (JackDevice, AServerThatDiesIsToldAndTheDeviceClosesAfterIt)
{
    (void) engine::listInputDevices (manager);
    ASSERT_EQ (engine::openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String());
    BlockProbe probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    auto* device = dynamic_cast<engine::JackInputDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    rig.server.kill();
    EXPECT_TRUE (runMessagesUntil ([&probe] { return probe.errors.load() > 0; }, 5000));

    const auto closing = juce::Time::getMillisecondCounter();
    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 5000u);
}

namespace
{
    // The client library's own table, but for its frame clock: moved by an offset, so that on a
    // real server the clock wraps past 2^32 a moment after the device's first block, and steps
    // back when the test says.
    struct ShiftedClock
    {
        static inline jack_nframes_t (*real) (const jack_client_t*) = nullptr;
        static inline std::atomic<jack_nframes_t> offset { 0 };
        static inline std::atomic<jack_nframes_t> wrapAfter { 0 };   // set: the next reading places the wrap this far ahead
        static inline std::atomic<const engine::Recorder*> recorder { nullptr };
        static inline std::atomic<juce::int64> samplesAtWrap { -1 };
        static inline jack_nframes_t lastSeen = 0;   // the process thread's

        static jack_nframes_t lastFrameTime (const jack_client_t* client)
        {
            const auto frame = real (client);
            if (const auto ahead = wrapAfter.exchange (0); ahead != 0)
                offset.store ((jack_nframes_t) (0u - frame - ahead));

            const auto shifted = (jack_nframes_t) (frame + offset.load());
            if (shifted < lastSeen && lastSeen - shifted > 0x80000000u && samplesAtWrap.load() < 0)
                if (const auto* r = recorder.load())
                    samplesAtWrap.store (r->getSamplesRecorded());
            lastSeen = shifted;
            return shifted;
        }
    };

    class TimelineLog final : public engine::Recorder::Listener
    {
    public:
        void timelineChanged (const engine::TimelineEvent& event) override { events.push_back (event); }
        void takeClosed (const engine::ClosedTake& take) override { closed.push_back (take); }

        std::vector<engine::TimelineEvent> events;
        std::vector<engine::ClosedTake> closed;
    };
}

// On a real server whose 32-bit frame clock wraps during the take: the take goes on across the
// wrap as if nothing happened (no gap, no discontinuity, every file the tone sample after sample).
// Then the clock steps back by k frames (a server restarted under the client): told as a
// discontinuity of -k, with no silence written for it (read as 2^32 - k ahead, it would be a day
// of silence).
TEST_F (JackDevice, TheFrameClockGoesOnAcrossItsWrapAndAStepBackIsNoSilence)
{
    engine::JackLibrary shifted = *rig.server.jack;
    ShiftedClock::real = shifted.lastFrameTime;
    shifted.lastFrameTime = ShiftedClock::lastFrameTime;
    ShiftedClock::samplesAtWrap.store (-1);
    ShiftedClock::lastSeen = 0;
    ShiftedClock::wrapAfter.store (48000);   // a second after the first block

    const auto folder = juce::File::createTempFile ("wrap");
    struct RemoveFolder { juce::File f; ~RemoveFolder() { f.deleteRecursively(); } } removeFolder { folder };

    engine::Recorder recorder;
    ShiftedClock::recorder.store (&recorder);
    TimelineLog log;
    recorder.addListener (&log);
    {
        engine::JackInputDevice device (shifted, "source");
        ASSERT_TRUE (device.isValid());
        juce::BigInteger inputs;
        inputs.setRange (0, 4, true);
        ASSERT_EQ (device.open (inputs, {}, 0.0, 0), juce::String());
        device.start (&recorder);

        engine::TakeDescription take;
        take.folder = folder;
        take.prefix = "Wrap";
        take.channels = { 0, 1, 2, 3 };
        take.sampleRate = device.getCurrentSampleRate();
        take.bitsPerSample = 24;
        ASSERT_TRUE (recorder.start (take).started);

        EXPECT_TRUE (runMessagesUntil ([] { return ShiftedClock::samplesAtWrap.load() >= 0; }, 5000)) << "the clock did not wrap";
        EXPECT_GT (ShiftedClock::samplesAtWrap.load(), 0) << "the clock wrapped before the take";
        runMessagesFor (300);

        constexpr jack_nframes_t k = 4800;
        ShiftedClock::offset.fetch_sub (k);
        runMessagesFor (300);

        recorder.stop();
        ASSERT_TRUE (runMessagesUntil ([&log] { return ! log.closed.empty(); }, 10000));
        device.stop();
        device.close();
        runMessagesFor (100);

        // One discontinuity, of k back (and any frames the dummy driver skipped at that moment
        // on a busy machine); gaps only as long as a late dummy driver makes them.
        // On an overloaded machine the server also reports xruns: our client ran a cycle late,
        // read the frame clock of the cycle after, and the next block read it again (told as a
        // gap of a period and a step back of one, since the clock said so), and a cycle's data may
        // be another's. What the recorder tells there is the server's account; it is allowed
        // within a few periods of an xrun told, and nowhere else.
        constexpr juce::int64 nearXrun = 4 * 256;   // the rig's server runs periods of 256
        std::vector<juce::int64> xruns;
        for (const auto& event : log.events)
            if (event.kind == engine::TimelineEvent::Kind::xrun)
                xruns.push_back (event.sample);
        const auto byAnXrun = [&xruns] (juce::int64 sample)
        {
            return std::any_of (xruns.begin(), xruns.end(), [sample] (juce::int64 x) { return std::abs (x - sample) <= nearXrun; });
        };

        std::string told;
        for (const auto& event : log.events)
            told += " (kind " + std::to_string ((int) event.kind) + " at " + std::to_string (event.sample) + ", length "
                  + std::to_string (event.length) + ")";

        int stepsBack = 0;
        for (const auto& event : log.events)
        {
            if (event.kind == engine::TimelineEvent::Kind::discontinuity)
            {
                if (event.length >= -(juce::int64) k && event.length <= -(juce::int64) k + nearXrun)
                    ++stepsBack;
                else
                    EXPECT_TRUE (byAnXrun (event.sample) && std::abs (event.length) <= nearXrun) << "a discontinuity of "
                        << event.length << " at " << event.sample << "; events:" << told;
            }
            if (event.kind == engine::TimelineEvent::Kind::gap)
            {
                EXPECT_LT (event.length, 48000);
            }
        }
        EXPECT_EQ (stepsBack, 1) << "events:" << told;

        // Every file is the source port's tone, each sample the frame after the one before, but
        // for the silence of any gap the driver made and by an xrun told; no day of silence.
        for (int channel : take.channels)
        {
            const auto wav = WavFile::read (take.fileFor (channel));
            ASSERT_TRUE (wav.valid);
            EXPECT_GT (wav.numFrames(), 48000);
            EXPECT_LT (wav.numFrames(), 20 * 48000);
            std::int64_t previous = -1;
            for (size_t n = 0; n < wav.samples.size(); ++n)
            {
                if (wav.samples[n] == 0)   // a gap's silence (or the tone's own zero): the chain starts again
                {
                    previous = -1;
                    continue;
                }
                const auto frame = toneFrameOf (wav.samples[n] / 256, channel);
                if (previous >= 0 && frame != (previous + 1) % (std::int64_t) tone::period && ! byAnXrun ((juce::int64) n))
                {
                    ADD_FAILURE() << "channel " << channel << ": sample " << n << " does not follow the one before; events:" << told;
                    break;
                }
                previous = frame;
            }
        }
    }
    recorder.removeListener (&log);
    ShiftedClock::recorder.store (nullptr);
}

namespace
{
    // The client library's own table, but for the connection notices: each is marked on the
    // thread that delivers it, and a connection read made inside one is counted.
    struct MarkedNotices
    {
        static inline int (*realSetCallback) (jack_client_t*, JackPortConnectCallback, void*) = nullptr;
        static inline int (*realPortConnected) (const jack_port_t*) = nullptr;
        static inline JackPortConnectCallback deviceCallback = nullptr;
        static inline thread_local bool inNotice = false;
        static inline std::atomic<int> notices { 0 }, readsInNotices { 0 };

        static int setPortConnectCallback (jack_client_t* client, JackPortConnectCallback callback, void* arg)
        {
            deviceCallback = callback;
            return realSetCallback (client, notice, arg);
        }

        static void notice (jack_port_id_t a, jack_port_id_t b, int connect, void* arg)
        {
            notices.fetch_add (1);
            inNotice = true;
            deviceCallback (a, b, connect, arg);
            inNotice = false;
        }

        static int portConnected (const jack_port_t* port)
        {
            if (inNotice)
                readsInNotices.fetch_add (1);
            return realPortConnected (port);
        }
    };
}

// With a library that can't tell the connections inside the callback (PipeWire's), the
// connections are read again after the notice of a change, but not on the thread that
// brings the notice: a read there waits a period per port while a change is pending, and the
// server waits for that thread's answer to other notices (another client coming or going), so
// the whole server was held up while the device read 64 inputs. Another client's connection
// changes are still seen, both ways.
TEST_F (JackDevice, ConnectionNoticesAreReadOffJacksNotificationThread)
{
    engine::JackLibrary marked = *rig.server.jack;
    MarkedNotices::realSetCallback = marked.setPortConnectCallback;
    MarkedNotices::realPortConnected = marked.portConnected;
    marked.setPortConnectCallback = MarkedNotices::setPortConnectCallback;
    marked.portConnected = MarkedNotices::portConnected;
    marked.connectionsReadInCycle = false;   // read after the notices, as with PipeWire's library
    MarkedNotices::notices.store (0);
    MarkedNotices::readsInNotices.store (0);

    engine::closeInputDevice (manager);   // and the scan's client with it: the device's client is "brivel-recorder"
    engine::JackInputDevice device (marked, "source");
    ASSERT_TRUE (device.isValid());
    ASSERT_EQ (device.open ({}, {}, 0.0, 0), juce::String());
    BlockProbe probe;
    device.start (&probe);
    ASSERT_TRUE (probe.waitForBlocks());

    const auto inputTwoConnected = [&probe] (bool wanted)
    {
        return runMessagesUntil ([&probe, wanted] { return probe.connected[1].load() == wanted; }, 5000);
    };
    EXPECT_TRUE (inputTwoConnected (true));
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (jackTool ("jack_disconnect", "source:out_2", "brivel-recorder:in_2"));
        EXPECT_TRUE (inputTwoConnected (false)) << "round " << round;
        ASSERT_TRUE (jackTool ("jack_connect", "source:out_2", "brivel-recorder:in_2"));
        EXPECT_TRUE (inputTwoConnected (true)) << "round " << round;
    }

    device.stop();
    device.close();
    EXPECT_GT (MarkedNotices::notices.load(), 0);
    EXPECT_EQ (MarkedNotices::readsInNotices.load(), 0);
}
