#pragma once

#include <atomic>
#include <functional>
#include <juce_events/juce_events.h>

#include "engine/Recorder.h"

// What a service manager (systemd) is told about "serve", through libsystemd's sd_notify: ready
// once it listens with the device open, and, when the unit has WatchdogSec=, a watchdog ping
// only while the message thread and the disk thread are making progress and (for serve) a web
// worker answers a request, so that a recorder hung in any of them is restarted. Without
// NOTIFY_SOCKET in the environment it tells no one.
namespace cli
{
    // Whether to ping: only when every heartbeat has moved since the last ping (or since the
    // start). Plain logic; the notifier's thread.
    class WatchdogGate final
    {
    public:
        WatchdogGate (juce::uint64 messageBeat, juce::uint64 diskBeat, juce::uint64 webBeat = 0)
            : lastMessage (messageBeat), lastDisk (diskBeat), lastWeb (webBeat)
        {
        }

        // `webBeat`: the answers a web worker gave; a command with no web server passes one that
        // moves with each look.
        bool shouldPing (juce::uint64 messageBeat, juce::uint64 diskBeat, juce::uint64 webBeat)
        {
            if (messageBeat == lastMessage || diskBeat == lastDisk || webBeat == lastWeb)
                return false;
            lastMessage = messageBeat;
            lastDisk = diskBeat;
            lastWeb = webBeat;
            return true;
        }

        bool shouldPing (juce::uint64 messageBeat, juce::uint64 diskBeat) { return shouldPing (messageBeat, diskBeat, lastWeb + 1); }

    private:
        juce::uint64 lastMessage, lastDisk, lastWeb;
    };

    class ServiceNotifier final : private juce::Thread, private juce::AsyncUpdater
    {
    public:
        // Message thread. `diskHeartbeat` is read from the notifier's own thread; with a
        // watchdog, `beatEvery` is called once with the longest the disk thread may go without a
        // beat when it has no take (it sleeps until woken otherwise).
        ServiceNotifier (std::function<juce::uint64()> diskHeartbeat, std::function<void (int ms)> beatEvery);

        // Message thread: the same, on the heartbeat of the recorder's disk thread.
        explicit ServiceNotifier (engine::Recorder& recorder)
            : ServiceNotifier ([&recorder] { return recorder.getDiskHeartbeat(); },
                               [&recorder] (int ms) { recorder.setDiskIdleHeartbeat (ms); })
        {
        }

        // Message thread, before ready(): from then on a ping also needs `answers` (called on the
        // notifier's thread, once a look, with the time it may take) to have said yes since the
        // last one: serve's web server answering a request of its own.
        void alsoNeed (std::function<bool (int timeoutMs)> answers);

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
        std::function<bool (int)> webAnswers;
        std::atomic<juce::uint64> messageBeat { 0 };
        juce::int64 watchdogUsec = 0;
        bool toldStopping = false;
    };
}
