#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "cli/ServiceNotifier.h"
#include "support/MessageLoop.h"

namespace
{
    // A unix datagram socket of the test's own, where NOTIFY_SOCKET points while it lives (as a
    // service manager's): what the recorder tells it, one message a datagram.
    struct NotifySocket
    {
        juce::File folder = juce::File::createTempFile ("notify");
        int fd = -1;

        NotifySocket()
        {
            folder.createDirectory();
            const auto path = folder.getChildFile ("notify").getFullPathName();
            fd = socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
            bound = fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
            setenv ("NOTIFY_SOCKET", path.toRawUTF8(), 1);
        }

        ~NotifySocket()
        {
            unsetenv ("NOTIFY_SOCKET");
            unsetenv ("WATCHDOG_USEC");
            if (fd >= 0)
                close (fd);
            folder.deleteRecursively();
        }

        // The messages come since the last call.
        juce::StringArray take()
        {
            juce::StringArray messages;
            char buffer[4096];
            for (ssize_t n; (n = recv (fd, buffer, sizeof (buffer), 0)) > 0;)
                messages.add (juce::String::fromUTF8 (buffer, (int) n));
            return messages;
        }

        bool bound = false;
    };

    int pings (const juce::StringArray& messages)
    {
        int count = 0;
        for (const auto& m : messages)
            count += m == "WATCHDOG=1" ? 1 : 0;
        return count;
    }
}

// A ping goes only when both heartbeats have moved since the last one: one thread making
// progress does not hide the other's hang.
TEST (ServiceNotifier, TheGatePassesOnlyWhenBothHeartbeatsMoved)
{
    cli::WatchdogGate gate (10, 20);
    struct Step
    {
        juce::uint64 message, disk;
        bool ping;
    };
    const Step steps[] = {
        { 10, 20, false },   // neither
        { 11, 20, false },   // the message thread only
        { 10, 21, false },   // the disk thread only
        { 11, 21, true },    // both
        { 11, 21, false },   // neither since
        { 12, 21, false },
        { 13, 21, false },   // the message thread, however often: not without the disk thread
        { 13, 22, true },
        { 13, 23, false },
        { 13, 90, false },
        { 14, 90, true },
    };
    int i = 0;
    for (const auto& s : steps)
        EXPECT_EQ (gate.shouldPing (s.message, s.disk), s.ping) << "step " << i++;
}

// With the web server's answers as a third heartbeat: no ping while its workers give none, however
// the two threads move on.
TEST (ServiceNotifier, TheGateWaitsForTheWebServersAnswersToo)
{
    cli::WatchdogGate gate (10, 20, 30);
    struct Step
    {
        juce::uint64 message, disk, web;
        bool ping;
    };
    const Step steps[] = {
        { 11, 21, 30, false },   // the threads, not the web server
        { 12, 22, 30, false },
        { 12, 22, 31, true },    // all three
        { 13, 23, 31, false },   // its workers stuck again
        { 13, 23, 32, true },
        { 13, 23, 33, false },   // the web server only
    };
    int i = 0;
    for (const auto& s : steps)
        EXPECT_EQ (gate.shouldPing (s.message, s.disk, s.web), s.ping) << "step " << i++;
}

// The real notifier, through libsystemd, to a socket of the test's own: ready first, with its
// status; then pings while the message thread (this test's, running its loop) and the "disk
// thread" (a counter a thread of the test bumps) both move on; none while either is held up, and
// they come back once it goes on; stopping when it ends.
TEST (ServiceNotifier, ReadyThenPingsOnlyWhileBothThreadsMoveOn)
{
    NotifySocket manager;
    ASSERT_TRUE (manager.bound);
    setenv ("WATCHDOG_USEC", "400000", 1);   // looked at every 100 ms

    std::atomic<juce::uint64> disk { 0 };
    std::atomic<bool> diskGoesOn { true }, done { false };
    std::thread diskThread ([&]
    {
        while (! done.load())
        {
            if (diskGoesOn.load())
                disk.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });

    {
        int beatAsked = 0;
        cli::ServiceNotifier notifier ([&disk] { return disk.load(); }, [&beatAsked] (int ms) { beatAsked = ms; });
        EXPECT_EQ (notifier.watchdogMicroseconds(), 400000);
        EXPECT_TRUE (manager.take().isEmpty());   // nothing before it is ready

        notifier.ready ("serving JACK - tone on 127.0.0.1:8765");
        const auto first = manager.take();
        ASSERT_FALSE (first.isEmpty());
        EXPECT_EQ (first[0], "READY=1\nSTATUS=serving JACK - tone on 127.0.0.1:8765");
        EXPECT_EQ (beatAsked, 100);   // the disk thread beats at least once a look, also with no take

        int count = 0;
        EXPECT_TRUE (runMessagesUntil ([&] { return (count += pings (manager.take())) >= 4; }, 10000)) << count;

        // The message thread held up (this test's sleeps instead of running its loop): no ping
        // after the one its last answer may still allow.
        (void) manager.take();
        juce::Thread::sleep (1200);
        EXPECT_LE (pings (manager.take()), 1);
        count = 0;
        EXPECT_TRUE (runMessagesUntil ([&] { return (count += pings (manager.take())) >= 2; }, 10000)) << "after the message thread";

        // The disk thread held up, the message thread running.
        diskGoesOn.store (false);
        runMessagesFor (300);
        (void) manager.take();
        runMessagesFor (1200);
        EXPECT_EQ (pings (manager.take()), 0);
        diskGoesOn.store (true);
        count = 0;
        EXPECT_TRUE (runMessagesUntil ([&] { return (count += pings (manager.take())) >= 2; }, 10000)) << "after the disk thread";
    }
    EXPECT_TRUE (manager.take().contains ("STOPPING=1"));

    // A web server that gives no answer (its workers all held): no ping, both threads moving on;
    // they come once it answers again.
    {
        std::atomic<bool> answers { false };
        std::atomic<int> asked { 0 };
        cli::ServiceNotifier notifier ([&disk] { return disk.load(); }, [] (int) {});
        notifier.alsoNeed ([&answers, &asked] (int timeoutMs)
        {
            ++asked;
            if (! answers.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (timeoutMs));   // waited for, in vain
            return answers.load();
        });
        notifier.ready ("serving");
        (void) manager.take();
        runMessagesFor (1200);
        EXPECT_EQ (pings (manager.take()), 0);
        EXPECT_GE (asked.load(), 3);
        answers.store (true);
        int count = 0;
        EXPECT_TRUE (runMessagesUntil ([&] { return (count += pings (manager.take())) >= 2; }, 10000)) << "after the web server";
    }
    EXPECT_TRUE (manager.take().contains ("STOPPING=1"));

    done.store (true);
    diskThread.join();
}

// Without a watchdog asked for, it is ready and pings nothing; without a manager, it tells no one.
TEST (ServiceNotifier, NoWatchdogNoPings)
{
    NotifySocket manager;
    ASSERT_TRUE (manager.bound);
    unsetenv ("WATCHDOG_USEC");
    {
        bool beatAsked = false;
        cli::ServiceNotifier notifier ([] { static juce::uint64 beat = 0; return ++beat; }, [&beatAsked] (int) { beatAsked = true; });
        EXPECT_EQ (notifier.watchdogMicroseconds(), 0);
        notifier.ready ("serving");
        runMessagesFor (500);
        const auto told = manager.take();
        EXPECT_EQ (told.size(), 1);
        EXPECT_TRUE (told[0].startsWith ("READY=1"));
        EXPECT_FALSE (beatAsked);   // an idle disk thread goes on sleeping until woken
    }
    EXPECT_EQ (manager.take(), juce::StringArray { "STOPPING=1" });
}
