#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "remote/RemoteApi.h"
#include "remote/WebServer.h"
#include "support/FixtureControl.h"
#include "support/WebServerFixture.h"

namespace
{
    // Sockets connected to the server that send nothing, closed when it goes.
    struct IdleConnections
    {
        std::vector<int> fds;

        IdleConnections (int port, int count)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            for (int i = 0; i < count; ++i)
            {
                const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                (void) connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
                fds.push_back (fd);
            }
        }

        ~IdleConnections()
        {
            for (const int fd : fds)
                close (fd);
        }
    };

    // The fixture's control, but its status waits until let go: a request for it holds its worker.
    class HeldControl final : public remote::RemoteControl
    {
    public:
        explicit HeldControl (FixtureControl& c) : control (c) {}

        juce::var status() override
        {
            ++held;
            letGo.wait (20000);
            return control.status();
        }
        Answer record (const juce::String& p, const std::vector<int>& c, bool o) override { return control.record (p, c, o); }
        Answer stop() override { return control.stop(); }
        Answer select (const std::vector<int>& c) override { return control.select (c); }
        Answer name (const std::vector<std::pair<int, juce::String>>& n) override { return control.name (n); }
        Answer setLocked (bool l) override { return control.setLocked (l); }
        Answer setPreRoll (double s) override { return control.setPreRoll (s); }
        Answer mark (const juce::String& l) override { return control.mark (l); }
        Answer setBits (int b) override { return control.setBits (b); }
        Answer setNotes (const juce::String& t, const NotesChange& n) override { return control.setNotes (t, n); }
        juce::var takes (const juce::String& a, int l, bool& m) override { return control.takes (a, l, m); }
        juce::String report() override { return control.report(); }
        juce::File folder() const override { return control.folder(); }

        FixtureControl& control;
        juce::WaitableEvent letGo { true };
        std::atomic<int> held { 0 };
    };
}

// Connections that send nothing (more than there are workers, all from this one address) hold a
// few workers for a while, never all: a request that comes with its headers is answered, and
// keeps being answered while they stay open.
TEST_F (WebServerFixture, ConnectionsThatSendNothingLeaveRequestsAnswered)
{
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (api);

    const IdleConnections idle (server.port(), 300);
    ASSERT_EQ (idle.fds.size(), 300u);
    juce::Thread::sleep (200);
    for (int i = 0; i < 5; ++i)
    {
        const auto answer = exchange (server.port(), get ("GET", "/api/status"));
        EXPECT_EQ (statusOf (answer), 200) << "request " << i << ": " << answer;
    }
    EXPECT_TRUE (server.answersWithin (2000));
}

// The watchdog's question: a worker answers while one is free, and not while every worker is held
// (each in a request that waits); it answers again once they are let go.
TEST_F (WebServerFixture, AnswersWithinSaysWhetherAWorkerIsFree)
{
    HeldControl held (control);
    remote::RemoteApi heldApi (held, {}, { { "/", "text/html", "page", 4 } });
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (heldApi);
    held.letGo.signal();
    EXPECT_TRUE (server.answersWithin (2000));

    // Every worker in a status request that waits.
    held.letGo.reset();
    held.held.store (0);
    constexpr int workers = remote::WebServer::maxStreams + remote::WebServer::spareWorkers;
    std::vector<std::thread> askers;
    for (int i = 0; i < workers; ++i)
        askers.emplace_back ([this] { (void) exchange (server.port(), get ("GET", "/api/status")); });
    for (int waited = 0; held.held.load() < workers && waited < 10000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_EQ (held.held.load(), workers);
    EXPECT_FALSE (server.answersWithin (500));

    held.letGo.signal();
    for (auto& t : askers)
        t.join();
    EXPECT_TRUE (server.answersWithin (2000));
}
