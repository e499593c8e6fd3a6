#include "cli/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include "engine/ThreadRole.h"

namespace cli
{
    ServiceNotifier::ServiceNotifier (std::function<juce::uint64()> disk, std::function<void (int)> every)
        : juce::Thread ("Service Watchdog"), diskHeartbeat (std::move (disk)), beatEvery (std::move (every))
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        uint64_t usec = 0;
        if (sd_watchdog_enabled (0, &usec) > 0)
            watchdogUsec = (juce::int64) usec;
    }

    ServiceNotifier::~ServiceNotifier()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        stopping();
        signalThreadShouldExit();
        notify();
        stopThread (-1);
        cancelPendingUpdate();
    }

    void ServiceNotifier::ready (const juce::String& status)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        (void) sd_notify (0, ("READY=1\nSTATUS=" + status.replaceCharacter ('\n', ' ')).toRawUTF8());
        if (watchdogUsec > 0 && ! isThreadRunning())
        {
            if (beatEvery)
                beatEvery (lookMs());
            startThread();
        }
    }

    void ServiceNotifier::alsoNeed (std::function<bool (int)> answers)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        jassert (! isThreadRunning());
        webAnswers = std::move (answers);
    }

    int ServiceNotifier::lookMs() const noexcept
    {
        return (int) juce::jlimit ((juce::int64) 10, (juce::int64) 60000, watchdogUsec / 4000);
    }

    void ServiceNotifier::stopping()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (toldStopping)
            return;
        toldStopping = true;
        (void) sd_notify (0, "STOPPING=1");
    }

    void ServiceNotifier::handleAsyncUpdate()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        messageBeat.fetch_add (1, std::memory_order_relaxed);
    }

    void ServiceNotifier::run()
    {
        // Looked at four times per interval: a ping goes when the message thread has answered the
        // last look (it handled the update asked for), the disk thread has been round its loop
        // and a web worker has answered (where one is needed) since the last ping. A thread that
        // stops making progress stops the pings, and the manager restarts the service once the
        // interval passes without one. The web server is asked within the look's time.
        juce::uint64 webBeat = 0;
        WatchdogGate gate (messageBeat.load(), diskHeartbeat(), webBeat);
        triggerAsyncUpdate();

        while (! threadShouldExit())
        {
            const auto lookStarted = juce::Time::getMillisecondCounter();
            if (! webAnswers || webAnswers (lookMs()))
                ++webBeat;
            const auto spent = (int) (juce::Time::getMillisecondCounter() - lookStarted);
            wait (juce::jmax (1, lookMs() - spent));
            if (threadShouldExit())
                break;
            if (gate.shouldPing (messageBeat.load(), diskHeartbeat(), webBeat))
                (void) sd_notify (0, "WATCHDOG=1");
            triggerAsyncUpdate();
        }
    }
}
