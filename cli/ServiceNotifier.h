#pragma once

#include <atomic>
#include <functional>
#include <juce_events/juce_events.h>

#include "engine/Recorder.h"

// What a service manager (systemd) is told about "serve", through libsystemd's sd_notify: ready
// once it listens with the device open, and, when the unit has WatchdogSec=, a watchdog ping
// only while both the message thread and the disk thread are making progress, so that a recorder
// hung in either is restarted. Without NOTIFY_SOCKET in the environment it tells no one.
namespace cli
{
    // Whether to ping: only when both heartbeats have moved since the last ping (or since the
    // start). Plain logic; the notifier's thread.
    class WatchdogGate final
    {
    public:
        WatchdogGate (juce::uint64 messageBeat, juce::uint64 diskBeat) : lastMessage (messageBeat), lastDisk (diskBeat) {}

        bool shouldPing (juce::uint64 messageBeat, juce::uint64 diskBeat)
        {
            if (messageBeat == lastMessage || diskBeat == lastDisk)
                return false;
            lastMessage = messageBeat;
            lastDisk = diskBeat;
            return true;
        }

    private:
        juce::uint64 lastMessage, lastDisk;
    };

    class ServiceNotifier final : private juce::Thread, private juce::AsyncUpdater
    {
    public:
        // Message thread. `diskHeartbeat` is read from the notifier's own thread; with a
        // watchdog, `beatEvery` is called once with the longest the disk thread may go without a
        // beat when it has no take (it sleeps until woken otherwise).
        ServiceNotifier (std::function<juce::uint64()> diskHeartbeat, std::function<void (int ms)> beatEvery);

        // Message thread: the same, on the heartbeat of the recorder's disk thread.
        explicit ServiceNotifier (Recorder& recorder)
            : ServiceNotifier ([&recorder] { return recorder.getDiskHeartbeat(); },
                               [&recorder] (int ms) { recorder.setDiskIdleHeartbeat (ms); })
        {
        }

        // Message thread: tells the manager the service is stopping, then ends the pings (after
        // a ping under way: a manager reads its socket all along, so sending never waits long).
        ~ServiceNotifier() override;

        // Message thread: the service listens with its device open. Tells the manager so (with
        // `status` as its status line) and starts the watchdog pings when asked for.
        void ready (const juce::String& status);

        // Message thread: the service is on its way out (a quit signal came).
        void stopping();

        // The interval the manager expects a ping in (0: no watchdog), from WATCHDOG_USEC.
        juce::int64 watchdogMicroseconds() const noexcept { return watchdogUsec; }

    private:
        void run() override;                 // the notifier's thread: the pings
        void handleAsyncUpdate() override;   // the message thread's heartbeat

        int lookMs() const noexcept;

        const std::function<juce::uint64()> diskHeartbeat;
        const std::function<void (int)> beatEvery;
        std::atomic<juce::uint64> messageBeat { 0 };
        juce::int64 watchdogUsec = 0;
        bool toldStopping = false;
    };
}
