/*
 * Reads socket addresses of either IP family, and finds the process's listening TCP sockets by
 * asking the kernel about each open descriptor. listeningSockets keeps those whose portOf is among
 * the wanted ports; its results can be passed to isLoopback and addressText. No state is kept
 * between calls.
 */
#include "remote/OpenSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace remote::openSockets
{
    bool isLoopback (const sockaddr_storage& address)
    {
        if (address.ss_family == AF_INET)
            return (ntohl (reinterpret_cast<const sockaddr_in&> (address).sin_addr.s_addr) >> 24) == 127;
        if (address.ss_family == AF_INET6)
        {
            const auto& a = reinterpret_cast<const sockaddr_in6&> (address).sin6_addr;
            return IN6_IS_ADDR_LOOPBACK (&a) || (IN6_IS_ADDR_V4MAPPED (&a) && a.s6_addr[12] == 127);
        }
        return false;
    }

    int portOf (const sockaddr_storage& address)
    {
        if (address.ss_family == AF_INET)
            return ntohs (reinterpret_cast<const sockaddr_in&> (address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs (reinterpret_cast<const sockaddr_in6&> (address).sin6_port);
        return 0;
    }

    std::string addressText (const sockaddr_storage& address)
    {
        // Zeroed, so that any other family gives an empty text.
        char text[INET6_ADDRSTRLEN] {};
        if (address.ss_family == AF_INET)
            inet_ntop (AF_INET, &reinterpret_cast<const sockaddr_in&> (address).sin_addr, text, sizeof (text));
        else if (address.ss_family == AF_INET6)
            inet_ntop (AF_INET6, &reinterpret_cast<const sockaddr_in6&> (address).sin6_addr, text, sizeof (text));
        return text;
    }

    std::vector<sockaddr_storage> listeningSockets (const std::vector<int>& ports)
    {
        std::vector<sockaddr_storage> found;
        DIR* folder = opendir ("/proc/self/fd");
        if (folder == nullptr)
            return found;
        while (const auto* entry = readdir (folder))
        {
            char* end = nullptr;
            const long fd = std::strtol (entry->d_name, &end, 10);
            // Passes over "." and "..", which hold no digits, and the descriptor that reads this
            // listing.
            if (end == entry->d_name || *end != 0 || fd == dirfd (folder))
                continue;

            int listening = 0, protocol = 0;
            socklen_t size = sizeof (int);
            // Fails for a descriptor that is no socket, and gives 0 for a socket that isn't
            // listening.
            if (getsockopt ((int) fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0)
                continue;
            // The call before wrote the length back into `size`. The protocol is asked because a
            // Unix domain socket can listen too.
            size = sizeof (int);
            if (getsockopt ((int) fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 || protocol != IPPROTO_TCP)
                continue;
            sockaddr_storage address {};
            socklen_t length = sizeof (address);
            if (getsockname ((int) fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
                continue;
            if (std::find (ports.begin(), ports.end(), portOf (address)) != ports.end())
                found.push_back (address);
        }
        closedir (folder);
        return found;
    }
}
