#include "engine/JackInputDevice.h"

#include <BuildSettings.h>
#include <cerrno>
#include <cstdint>
#include <pthread.h>

namespace engine
{
namespace
{
    // How often, and how long apart, a connection the server refuses is tried again while the
    // device opens (a JACK client under PipeWire can refuse its connections while it starts).
    constexpr int connectAttempts = 4;
    constexpr int connectRetryMs = 250;
    constexpr int connectionWaitMs = 1000;   // for new connections to be in the server's graph

    // The client library's threads may be cancelled at any instruction (asynchronous
    // cancellation: it ends its process thread so when a client is deactivated or closed). The
    // unwinding that follows would end the program ("terminate called without an active
    // exception") if it met one of our functions that may not throw, and would leave a block half
    // copied; so no cancellation takes effect while a callback of ours runs: one that came
    // meanwhile takes effect as the state is given back, in a function that may unwind (not in a
    // destructor). Two flag writes of this thread: no wait, nothing for the real-time thread to fear.
    template <typename Call>
    void withoutCancellation (Call&& call)
    {
        int previous = PTHREAD_CANCEL_ENABLE;
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous);
        call();
        pthread_setcancelstate (previous, &previous);
    }
}

//==============================================================================
JackInputDevice::JackInputDevice (const JackLibrary& library, const juce::String& source, jack_client_t* openClient,
                                  const JackServerKind& serverKind)
    : juce::AudioIODevice (source, serverKind.typeName),
      jack (library),
      server (serverKind),
      client (openClient)
{
    jack_status_t status {};
    if (client == nullptr)
        client = jack.clientOpen (BuildSettings::programName, JackNoStartServer, &status);

    if (client == nullptr)
    {
        lastError = server.notRunning;
        return;
    }

    for (const auto& port : audioOutputPorts (jack, client))
    {
        if (clientOf (port) != source)
            continue;

        const auto ourName = "in_" + juce::String (ports.size() + 1);
        auto* ours = jack.portRegister (client, ourName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (ours == nullptr)
            break;

        ports.push_back (ours);
        sourcePorts.add (port);
        channelNames.add (port.fromFirstOccurrenceOf (":", false, false));
    }

    buffers.assign (ports.size(), nullptr);
    connected = std::make_unique<std::atomic<bool>[]> (juce::jmax ((size_t) 1, ports.size()));

    jack.setProcessCallback (client, processCallback, this);
    jack.setXrunCallback (client, xrunCallback, this);
    jack.setPortConnectCallback (client, connectCallback, this);
    jack.onInfoShutdown (client, shutdownCallback, this);
}

JackInputDevice::~JackInputDevice()
{
    close();

    if (client != nullptr)
        jack.clientClose (client);
}

juce::Array<double> JackInputDevice::getAvailableSampleRates()
{
    if (client == nullptr)
        return {};
    return { (double) jack.getSampleRate (client) };
}

juce::Array<int> JackInputDevice::getAvailableBufferSizes()
{
    if (client == nullptr)
        return {};
    return { (int) jack.getBufferSize (client) };
}

int JackInputDevice::getCurrentBufferSizeSamples()
{
    return client != nullptr ? (int) jack.getBufferSize (client) : 0;
}

double JackInputDevice::getCurrentSampleRate()
{
    return client != nullptr ? (double) jack.getSampleRate (client) : 0.0;
}

juce::BigInteger JackInputDevice::getActiveInputChannels() const
{
    juce::BigInteger inputs;
    if (opened)
        inputs.setRange (0, (int) ports.size(), true);
    return inputs;
}

juce::String JackInputDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    close();

    if (client == nullptr || serverGone.load())
    {
        lastError = server.notRunning;
        return lastError;
    }

    lastError.clear();
    xruns.store (0);

    if (jack.activate (client) != 0)
    {
        lastError = "The JACK client could not be activated";
        return lastError;
    }

    active = true;
    opened = true;

    // Every connection is asked for before any is looked at: the client library makes a caller
    // that asks about connections while a change is pending wait 1.1 periods for the server's
    // next cycle, so asking before each connection made the open wait a period per input.
    // A connection that is already there (made by someone else meanwhile) counts as made.
    std::vector<bool> made (ports.size(), false);

    for (int attempt = 0; attempt < connectAttempts; ++attempt)
    {
        bool all = true;

        for (size_t i = 0; i < ports.size(); ++i)
        {
            if (! made[i])
            {
                const int result = jack.connect (client, sourcePorts[(int) i].toRawUTF8(), jack.portName (ports[i]));
                made[i] = result == 0 || result == EEXIST || result == -EEXIST;   // the sign differs among servers
            }
            all = all && made[i];
        }

        if (all)
            break;

        juce::Thread::sleep (connectRetryMs);
    }

    // The new connections are in the server's graph at its next cycle. Asking sooner waits 1.1
    // periods once and then answers from the graph as it was: a server that is late (a busy
    // machine) would have them read as none, and the take record silence for connected inputs.
    // So asked again until they are there, a little while at most.
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) connectionWaitMs;

    stopLooking.store (false);

    for (;;)
    {
        updateConnections();

        bool all = true;
        for (size_t i = 0; i < ports.size() && all; ++i)
            all = ! made[i] || connected[i].load();

        if (all || serverGone.load() || juce::Time::getMillisecondCounter() >= giveUp)
            break;

        juce::Thread::sleep (2);
    }

    // Later changes are read in each block where the library answers for the cycle; elsewhere by
    // the watch, and so are notices that came meanwhile (of connections the graph may not have
    // held yet when this thread looked): a change another client made while the device opened is
    // read a moment after open() returns, so a take started at once tells it as an event of its
    // own rather than in what it says of its inputs at the start.
    if (! jack.connectionsReadInCycle)
        connectionWatch.startThread();

    waitForCaptureLatencies (made);
    return {};
}

void JackInputDevice::close()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    stop();
    stopConnectionWatch();

    if (active && ! serverGone.load())
        jack.deactivate (client);   // also takes the connections away

    active = false;
    opened = false;
}

void JackInputDevice::start (juce::AudioIODeviceCallback* callback)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! opened || callback == nullptr)
        return;

    stop();
    callback->audioDeviceAboutToStart (this);
    activeCallback.store (callback);
}

void JackInputDevice::stop()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto* previous = activeCallback.exchange (nullptr);

    if (previous == nullptr)
        return;

    // A block that picked up the callback before it was taken away may still be in it.
    // (A server that has gone never ends it: its process thread is stopped in the middle.)
    blocks.waitPast (blocks.mark(), [this] { return serverGone.load(); });

    previous->audioDeviceStopped();
}

bool JackInputDevice::isInputConnected (int input) const noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    return input >= 0 && input < (int) ports.size() && connected[(size_t) input].load (std::memory_order_relaxed);
}

void JackInputDevice::updateConnections() noexcept
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // One look at a time: a look taken before a change reached the graph and stored after a later
    // look would leave a made connection read as none. The opening thread's looks end before the
    // watch starts and the watch stops before the device closes, so the lock is a guard of that
    // order rather than a place where either waits.
    const std::lock_guard<std::mutex> lock (connectionsLock);

    for (size_t i = 0; i < ports.size() && ! stopLooking.load(); ++i)
        connected[i].store (jack.portConnected (ports[i]) > 0, std::memory_order_relaxed);
}

void JackInputDevice::stopConnectionWatch()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // A look told to stop ends after the port it is reading: at most 1.1 periods with JACK's
    // library (which waits that long for a pending change), at once with PipeWire's. So the wait
    // is short though it has no timeout here: a thread killed inside the client library after a
    // timeout would leave the library's locks held.
    stopLooking.store (true);
    connectionWatch.signalThreadShouldExit();
    connectionWatch.notify();
    connectionWatch.stopThread (-1);
}

void JackInputDevice::ConnectionWatch::run()
{
    for (;;)
    {
        while (device.lookAgain.exchange (false) && ! threadShouldExit())
            device.updateConnections();

        if (threadShouldExit())
            return;

        wait (-1);
    }
}

void JackInputDevice::process (jack_nframes_t numFrames) noexcept
{
    BRIVEL_THREAD_ROLE_AUDIO

    // JACK's frame clock is 32 bits wide: it is followed here as a count that does not wrap. The
    // step from the last block is taken modulo 2^32 and read as signed, so the wrap is a step
    // forward like any other and a clock that went back (a server restarted under this client, a
    // driver changed under PipeWire) steps back, which the engine tells apart from skipped
    // frames. A step of more than 2^31 frames either way (half a day at 48 kHz) reads as its
    // opposite: either is a discontinuity.
    const auto frameTime = jack.lastFrameTime (client);
    blockStartFrame = clockStarted ? blockStartFrame + (juce::int64) (std::int32_t) (jack_nframes_t) (frameTime - lastFrameTime)
                                   : (juce::int64) frameTime;
    lastFrameTime = frameTime;
    clockStarted = true;

    blocks.enter();

    if (auto* callback = activeCallback.load())
    {
        // An input without a connection gets JACK's silent buffer, in its own place. Where the
        // library answers for this cycle (JACK's own: see connectionsReadInCycle), whether it has
        // one is read with its buffer, from the graph that chose that buffer: the block in which
        // an input's silence begins or ends is the block that tells it, whatever the load. Read
        // later on a thread of the device's (as PipeWire's library needs), it was told blocks late.
        for (size_t i = 0; i < ports.size(); ++i)
        {
            buffers[i] = static_cast<const float*> (jack.portGetBuffer (ports[i], numFrames));
            if (jack.connectionsReadInCycle)
                connected[i].store (jack.portConnected (ports[i]) > 0, std::memory_order_relaxed);
        }

        callback->audioDeviceIOCallbackWithContext (buffers.data(), (int) buffers.size(), nullptr, 0, (int) numFrames, {});
    }

    blocks.leave();
}

int JackInputDevice::processCallback (jack_nframes_t numFrames, void* device)
{
    withoutCancellation ([&] { static_cast<JackInputDevice*> (device)->process (numFrames); });
    return 0;
}

int JackInputDevice::xrunCallback (void* device)
{
    static_cast<JackInputDevice*> (device)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

void JackInputDevice::connectCallback (jack_port_id_t, jack_port_id_t, int, void* device)
{
    // Nothing here that waits on the graph (see ConnectionWatch): the watch is woken to look,
    // where there is one (the blocks read the connections themselves where the library lets them).
    withoutCancellation ([&]
    {
        auto& self = *static_cast<JackInputDevice*> (device);
        if (self.jack.connectionsReadInCycle)
            return;
        self.lookAgain.store (true);
        self.connectionWatch.notify();
    });
}

void JackInputDevice::shutdownCallback (jack_status_t, const char*, void* device)
{
    withoutCancellation ([&]
    {
        auto& self = *static_cast<JackInputDevice*> (device);
        self.serverGone.store (true);

        // A server stalls a while when a client crashes and then goes on; only its end is the
        // device's end.
        if (auto* callback = self.activeCallback.load())
            callback->audioDeviceError (self.server.stopped);
    });
}
}
