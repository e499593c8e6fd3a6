#include "remote/WaitingConnections.h"

#include <algorithm>
#include <sys/socket.h>

#include "remote/OpenSockets.h"
#include "remote/WebServer.h"

namespace remote
{
    using namespace openSockets;

    namespace
    {
        juce::uint32 nowMs() { return juce::Time::getMillisecondCounter(); }
    }

    WaitingConnections::WaitingConnections (const std::atomic<bool>& s) : stopping (s)
    {
    }

    WaitingConnections::~WaitingConnections()
    {
        end();
    }

    void WaitingConnections::start (std::vector<int> listened)
    {
        ports = std::move (listened);
        reaperEnds = false;
        reaper = std::thread ([this] { reap(); });
    }

    void WaitingConnections::wake()
    {
        reaperWakes.notify_all();
    }

    void WaitingConnections::end()
    {
        {
            const std::lock_guard<std::mutex> sl (waitLock);
            reaperEnds = true;
            book.clear();
        }
        reaperWakes.notify_all();
        if (reaper.joinable())
            reaper.join();
    }

    void WaitingConnections::requestEnded (const Peer& peer)
    {
        const std::lock_guard<std::mutex> sl (waitLock);
        book.requestEnded (peer, nowMs());
    }

    void WaitingConnections::requestRead (const Peer& peer)
    {
        const std::lock_guard<std::mutex> sl (waitLock);
        book.requestRead (peer);
    }

    int WaitingConnections::socketOf (const Peer& key)
    {
        // The socket whose far end is the client's address and port and whose near end is one of
        // ours. What a look found is kept: the connections accepted together are found in one look.
        const auto matches = [this, &key] (int fd)
        {
            sockaddr_storage peer {}, near {};
            socklen_t peerSize = sizeof (peer), nearSize = sizeof (near);
            return getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerSize) == 0
                   && getsockname (fd, reinterpret_cast<sockaddr*> (&near), &nearSize) == 0
                   && portOf (peer) == key.second && addressText (peer) == key.first
                   && std::find (ports.begin(), ports.end(), portOf (near)) != ports.end();
        };

        const std::lock_guard<std::mutex> sl (socketsLock);
        if (const auto known = socketsByPeer.find (key); known != socketsByPeer.end() && matches (known->second))
            return known->second;

        socketsByPeer.clear();
        int found = -1;
        forEachDescriptor ([this] (int fd)
        {
            sockaddr_storage peer {};
            socklen_t size = sizeof (peer);
            if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &size) == 0)
                socketsByPeer[{ addressText (peer), portOf (peer) }] = fd;
        });
        if (const auto known = socketsByPeer.find (key); known != socketsByPeer.end() && matches (known->second))
            found = known->second;
        return found;
    }

    void WaitingConnections::reap()
    {
        // civetweb says nothing of a connection until its request has come: the connections are
        // found among the process's open files, by their near end (one of the ports listened on),
        // and each is known by its far end, the client's address and port.
        std::unique_lock<std::mutex> sl (waitLock);
        while (! reaperEnds)
        {
            reaperWakes.wait_for (sl, std::chrono::milliseconds (reapEveryMs));
            if (reaperEnds)
                break;
            sl.unlock();

            std::vector<int> fds;
            std::vector<Peer> open;
            forEachDescriptor ([this, &fds, &open] (int fd)
            {
                sockaddr_storage near {}, far {};
                socklen_t nearSize = sizeof (near), farSize = sizeof (far);
                if (getsockname (fd, reinterpret_cast<sockaddr*> (&near), &nearSize) == 0
                    && (near.ss_family == AF_INET || near.ss_family == AF_INET6)
                    && std::find (ports.begin(), ports.end(), portOf (near)) != ports.end()
                    && getpeername (fd, reinterpret_cast<sockaddr*> (&far), &farSize) == 0)
                {
                    fds.push_back (fd);
                    open.push_back ({ addressText (far), portOf (far) });
                }
            });

            sl.lock();
            for (const auto i : book.look (open, nowMs(), stopping.load()))
            {
                // Shut down, not closed: its worker sees the end at once and civetweb closes it as
                // usual. Only while the descriptor is still that connection's.
                sockaddr_storage far {};
                socklen_t size = sizeof (far);
                if (getpeername (fds[i], reinterpret_cast<sockaddr*> (&far), &size) == 0 && portOf (far) == open[i].second
                    && addressText (far) == open[i].first)
                {
                    ::shutdown (fds[i], SHUT_RDWR);
                }
            }
        }
    }

    void ConnectionBook::requestRead (const Peer& peer)
    {
        peers[peer].busy = true;
    }

    void ConnectionBook::requestEnded (const Peer& peer, juce::uint32 now)
    {
        // Kept alive, it waits for its next request from now.
        auto& connection = peers[peer];
        connection.busy = false;
        connection.idleSince = now;
    }

    void ConnectionBook::clear()
    {
        peers.clear();
        firstSeen.clear();
    }

    std::vector<size_t> ConnectionBook::look (const std::vector<Peer>& open, juce::uint32 now, bool stopping)
    {
        std::map<Peer, juce::uint32> stillOpen;
        for (const auto& peer : open)
            stillOpen[peer] = firstSeen.count (peer) > 0 ? firstSeen[peer] : now;
        firstSeen = std::move (stillOpen);

        // A connection gone is forgotten; one whose request is being answered only once it ends
        // (it may have been accepted and read after the look found the open files).
        for (auto p = peers.begin(); p != peers.end();)
            p = firstSeen.count (p->first) > 0 || p->second.busy ? std::next (p) : peers.erase (p);

        // Those waiting for a request: since their start, or their last request's end.
        struct Wait
        {
            size_t place;
            juce::uint32 since;
            bool past;
        };
        std::vector<Wait> waits;
        for (size_t i = 0; i < open.size(); ++i)
        {
            const auto known = peers.find (open[i]);
            if (known != peers.end() && known->second.busy)
                continue;
            const bool kept = known != peers.end();
            const auto since = kept ? known->second.idleSince : firstSeen[open[i]];
            waits.push_back ({ i, since, (juce::int32) (now - since) >= (kept ? WebServer::keepAliveMs : WebServer::requestWaitMs) });
        }
        std::sort (waits.begin(), waits.end(), [] (const auto& a, const auto& b) { return (juce::int32) (a.since - b.since) > 0; });

        // Newest first: past the bounds, the older ones go.
        std::vector<size_t> shut;
        std::map<std::string, int> fromAddress;
        int kept = 0;
        for (const auto& w : waits)
        {
            const bool over = ++fromAddress[open[w.place].first] > WebServer::maxWaitingPerClient || kept >= WebServer::maxWaiting;
            if (stopping || w.past || over)
                shut.push_back (w.place);
            else
                ++kept;
        }
        return shut;
    }
}
