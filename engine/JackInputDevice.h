#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/BlockEpoch.h"
#include "engine/DeviceTimeline.h"
#include "engine/JackLibrary.h"
#include "engine/JackServerKind.h"
#include "engine/ThreadRole.h"

namespace engine
{
// A JACK client's outputs as one input device, through the JACK client library itself rather
// than the framework's JACK device. The framework's device hands the callback only the inputs
// that have a connection, packed together, and stops and restarts the callback on the message
// thread whenever a connection changes; a recorder needs input j in file j, every frame in its
// place and one thread that starts devices. So here a port is registered once per input and never
// renumbered, an input without a connection is delivered as silence in its own place, the
// callback runs from the first block to stop() whatever the connections do, and each block
// carries the JACK frame it starts at.
//
// Created, opened, started, stopped and closed by one thread at a time (the device worker or the
// message thread); the callback runs on JACK's process thread, which also reads each input's
// connection with its buffer where the library answers for the cycle (JACK's own); JACK's
// notifications (connections, xruns, the server going away) arrive on a thread of JACK's and only
// set atomics here (and, with PipeWire's library, wake the device's own thread that reads the
// connections again).
class JackInputDevice final : public juce::AudioIODevice,
                              public DeviceTimeline
{
public:
    // Opens this program's JACK client (or takes over `openClient`, a client of this program's
    // already open and not active) and registers an input port for each audio output port of the
    // client named `source`. isValid() is false when there is no server. `server` names the
    // device's type and its messages.
    JackInputDevice (const JackLibrary& jack, const juce::String& source, jack_client_t* openClient = nullptr,
                     const JackServerKind& server = JackServerKind::jack());
    ~JackInputDevice() override;

    bool isValid() const noexcept { return client != nullptr; }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return channelNames; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    // Connects every source port to its input and makes the client run. A connection the server
    // refuses at first (a JACK client under PipeWire, set up a moment too late) is tried again a
    // few times a quarter of a second apart; an input still without one records silence in its
    // place. Rate and size are the server's.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;   // returns once no block is in the callback
    bool isPlaying() override { return activeCallback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override;   // every input, connected or not
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    juce::int64 getBlockStartFrame() const noexcept override { BRIVEL_ASSERT_AUDIO_THREAD return blockStartFrame; }
    bool isInputConnected (int input) const noexcept override;
    bool getBlockStartTime (juce::int64& microsSinceEpoch) const noexcept override;
    bool tellsBlockStartTimes() const noexcept override { BRIVEL_ASSERT_AUDIO_THREAD return jack.getCycleTimes != nullptr; }
    bool tellsItsEnd() const noexcept override { return true; }   // the server going away

private:
    static int processCallback (jack_nframes_t numFrames, void* device);
    static int xrunCallback (void* device);
    static void connectCallback (jack_port_id_t, jack_port_id_t, int, void* device);
    static void shutdownCallback (jack_status_t, const char*, void* device);

    void process (jack_nframes_t numFrames) noexcept;   // JACK's process thread
    // The thread opening the device, or the connection watch: reads which inputs are connected,
    // one reader at a time. It may wait the better part of a period per port (the client library
    // does, while a change to the graph is pending), so never on JACK's notification thread.
    void updateConnections() noexcept;
    void waitForCaptureLatencies (const std::vector<bool>& made) const;   // the thread opening it
    void stopConnectionWatch();   // the thread closing the device

    // With a library that can't answer for the cycle on the process thread (PipeWire's: see
    // connectionsReadInCycle), reads the connections again after the notice of a change, on a
    // thread of its own; such a change is told as many blocks late as that read comes (read so
    // with JACK's library, two: the notice, then the 1.1 periods it waits for a pending change). The
    // server waits for the notification thread's answer to some of its notices (a client coming
    // or going): a read there, waiting a period per port on a busy graph, held up the whole server
    // for seconds (its other clients' connection requests, and this device's own opening).
    class ConnectionWatch final : public juce::Thread
    {
    public:
        // Named within the system's 15 characters for a thread's name, so that it shows by it.
        explicit ConnectionWatch (JackInputDevice& d) : juce::Thread ("JACK links"), device (d) {}
        void run() override;

    private:
        JackInputDevice& device;
    };

    const JackLibrary& jack;
    const JackServerKind server;
    jack_client_t* client = nullptr;
    juce::StringArray channelNames;   // the source's port names, without the client's
    juce::StringArray sourcePorts;    // the source's full port names
    std::vector<jack_port_t*> ports;  // ours, one per input

    // Process thread only (read by the callback it calls).
    std::vector<const float*> buffers;
    juce::int64 blockStartFrame = 0;
    jack_nframes_t lastFrameTime = 0;
    bool clockStarted = false;

    // Per input: written by the thread opening the device, then by the process thread (JACK's
    // library) or the connection watch (PipeWire's); read by the callback.
    std::unique_ptr<std::atomic<bool>[]> connected;
    std::mutex connectionsLock;               // updateConnections, one at a time
    std::atomic<bool> lookAgain { false };    // set by a notice, taken by the connection watch
    std::atomic<bool> stopLooking { false };  // a look under way ends at its next port
    std::atomic<juce::AudioIODeviceCallback*> activeCallback { nullptr };
    BlockEpoch blocks;   // the process thread's blocks, for stop() to wait on
    std::atomic<int> xruns { 0 };
    std::atomic<bool> serverGone { false };

    juce::String lastError;
    bool opened = false;
    bool active = false;

    ConnectionWatch connectionWatch { *this };   // running from the end of open() to close()

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackInputDevice)
};
}
