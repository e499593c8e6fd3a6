#pragma once

#include <dirent.h>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <vector>

// The process's sockets, found among its open files (/proc/self/fd) and asked for their ends.
// civetweb tells its ports but hands out neither its listening sockets nor its connections'; the
// web server finds them here. Any thread.
namespace remote::openSockets
{
    // Calls `each` with every descriptor the process has open (the listing's own left out).
    template <typename Each>
    void forEachDescriptor (Each&& each)
    {
        DIR* folder = opendir ("/proc/self/fd");
        if (folder == nullptr)
            return;
        while (const auto* entry = readdir (folder))
        {
            char* end = nullptr;
            const long fd = std::strtol (entry->d_name, &end, 10);
            if (end != entry->d_name && *end == 0 && fd != dirfd (folder))
                each ((int) fd);
        }
        closedir (folder);
    }

    // Whether the address is one of this machine's only (127.0.0.0/8, ::1, or 127.x mapped into IPv6).
    bool isLoopback (const sockaddr_storage& address);

    int portOf (const sockaddr_storage& address);   // 0 for what is neither IPv4 nor IPv6

    // An address as civetweb writes a client's (inet_ntop's text; an IPv4 address mapped
    // into IPv6 as the IPv6 text).
    std::string addressText (const sockaddr_storage& address);

    // The addresses of this process's listening TCP sockets on the given ports, each asked for
    // the address it is bound to.
    std::vector<sockaddr_storage> listeningSockets (const std::vector<int>& ports);
}
