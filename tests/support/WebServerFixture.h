#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "remote/RemoteApi.h"
#include "remote/WebServer.h"
#include "support/FixtureControl.h"

// The web server's tests' own client (one request over a socket of its own, read until the
// answer is whole) and their fixture: a server, unstarted, with the API over a takes folder of
// the test's own, removed after.

// Whether an answer is whole: its headers and as much body as they announce.
inline bool whole (const std::string& answer)
{
    const auto end = answer.find ("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const auto length = answer.find ("Content-Length: ");
    return length != std::string::npos && length < end
           && answer.size() >= end + 4 + (size_t) std::atoll (answer.c_str() + length + 16);
}

// One request over a socket of its own to 127.0.0.1:port, as bytes; the answer, read until
// it is whole, the server closes or 5 s pass.
inline std::string exchange (int port, const std::string& request)
{
    const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval limit { 5, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    std::string answer;
    if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        // Sent as far as the server takes it: one that refuses a body may close early.
        for (size_t sent = 0; sent < request.size();)
        {
            const auto n = send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (size_t) n;
        }
        char buffer[4096];
        for (ssize_t n; ! whole (answer) && (n = recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            answer.append (buffer, (size_t) n);
    }
    close (fd);
    return answer;
}

inline int statusOf (const std::string& answer)
{
    return answer.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (answer.c_str() + 9) : 0;
}

inline std::string get (const std::string& method, const std::string& path)
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

struct WebServerFixture : ::testing::Test
{
    juce::File root = juce::File::createTempFile ("webserver");
    FixtureControl control { root };
    remote::RemoteApi api { control, {}, { { "/", "text/html", "page", 4 } } };
    remote::WebServer server;

    ~WebServerFixture() override
    {
        server.stop();
        root.deleteRecursively();
    }
};
