#pragma once

#include <atomic>
#include <condition_variable>
#include <juce_core/juce_core.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The web server's connections that wait for a request, bounded: a thread of their own looks
// for the connections to the server's ports among the process's open files every `reapEveryMs`
// (civetweb tells nothing of a connection before its request), and shuts those that have waited
// past their time, or past the bounds on how many may wait (see WebServer). A connection is
// known by its far end, the client's address and port.
namespace remote
{
    // What the reaper knows of the connections, as plain bookkeeping: which have a request being
    // answered, and since when each of the others has waited. The reaper looks among the open
    // files without the lock the workers take, so a request may be read after a look began: a
    // connection answering a request is never forgotten for missing from a look, only once its
    // request has ended.
    class ConnectionBook final
    {
    public:
        using Peer = std::pair<std::string, int>;   // "addr", port, as civetweb writes a client's

        void requestRead (const Peer& peer);
        void requestEnded (const Peer& peer, juce::uint32 nowMs);

        // One look's findings, the far ends of the connections open at `nowMs`: which of them to
        // shut (their places in `open`), those past their wait or the bounds (while `stopping`,
        // every one waiting for a request).
        std::vector<size_t> look (const std::vector<Peer>& open, juce::uint32 nowMs, bool stopping);

        void clear();

    private:
        struct Connection
        {
            bool busy = false;            // its request is being answered
            juce::uint32 idleSince = 0;   // when its last request was answered
        };

        std::map<Peer, Connection> peers;         // the connections that have sent a request
        std::map<Peer, juce::uint32> firstSeen;   // when each open connection was first seen
    };

    class WaitingConnections final
    {
    public:
        using Peer = std::pair<std::string, int>;   // "addr", port, as civetweb writes a client's

        // While `stopping` is true, every connection waiting for a request is shut.
        explicit WaitingConnections (const std::atomic<bool>& stopping);
        ~WaitingConnections();   // end()

        // Starts the thread that watches the connections to these ports. The thread that starts
        // and stops the server.
        void start (std::vector<int> ports);

        // Has the thread look at once (the server is stopping). The thread that stops the server.
        void wake();

        // Ends the thread and forgets the connections. The thread that stops the server, after
        // every worker has ended.
        void end();

        // A connection's request is whole: it is answered however long that takes. The workers.
        void requestRead (const Peer& peer);

        // A connection's request was answered: kept alive, it waits for its next one from now.
        // The workers.
        void requestEnded (const Peer& peer);

        // The socket of a connection to one of the ports, found among the process's open files by
        // its two ends; -1 when it can't be told. civetweb does not hand its sockets out. The workers.
        int socketOf (const Peer& peer);

    private:
        void reap();

        static constexpr int reapEveryMs = 100;

        const std::atomic<bool>& stopping;
        std::vector<int> ports;

        std::mutex waitLock;
        std::condition_variable reaperWakes;
        ConnectionBook book;
        bool reaperEnds = false;
        std::thread reaper;

        std::mutex socketsLock;
        std::map<Peer, int> socketsByPeer;   // a look's findings: "addr", port -> fd
    };
}
