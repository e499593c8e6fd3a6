#include <gtest/gtest.h>

#include "remote/RemoteApi.h"
#include "remote/WebServer.h"
#include "support/FixtureControl.h"
#include "support/WebServerFixture.h"

namespace
{
    std::string post (const std::string& body, const std::string& framing)
    {
        return "POST /api/record HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n" + framing
               + "\r\n" + body;
    }

    std::string chunked (const std::string& body)
    {
        std::string out;
        for (size_t at = 0; at < body.size(); at += 1000)
        {
            const auto part = body.substr (at, 1000);
            char size[16];
            std::snprintf (size, sizeof (size), "%zx\r\n", part.size());
            out += size + part + "\r\n";
        }
        return out + "0\r\n\r\n";
    }
}

// Whether the token is needed follows the sockets the server listens on, whatever the address
// text looks like: a list that starts with a loopback address but binds every interface too
// needs it, and so does the wildcard; only sockets all on 127.0.0.0/8 do without. (The
// command's option refuses lists and names before this; here the server is handed them as they
// are.)
TEST_F (WebServerFixture, TheSocketsBoundDecideWhetherTheTokenIsNeeded)
{
    struct Case
    {
        const char* address;
        bool loopbackOnly;
    };
    const Case cases[] = {
        { "127.0.0.1:0", true },
        { "127.0.0.2:0", true },
        { "127.0.0.1:0,127.0.0.3:0", true },
        { "localhost:0", true },   // the library resolves it itself: to 127.0.0.1 here
        { "0.0.0.0:0", false },
        { "127.0.0.1:0,0.0.0.0:0", false },
        { "+0", false },           // the library's "every interface" of its own
    };

    EXPECT_FALSE (server.listensOnLoopbackOnly());   // not listening: nothing to tell, so the token
    for (const auto& c : cases)
    {
        juce::String failure;
        ASSERT_TRUE (server.start (c.address, failure)) << c.address << ": " << failure;
        EXPECT_GT (server.port(), 0) << c.address;
        EXPECT_EQ (server.listensOnLoopbackOnly(), c.loopbackOnly) << c.address;
        server.stop();
    }

    // IPv6: where the system's web library has it, the same rule; where it hasn't, the failure
    // says so.
    for (const auto& [address, loopbackOnly] : { std::pair<const char*, bool> { "[::1]:0", true }, { "[::]:0", false } })
    {
        juce::String failure;
        if (server.start (address, failure))
            EXPECT_EQ (server.listensOnLoopbackOnly(), loopbackOnly) << address;
        else
            EXPECT_TRUE (failure.contains ("listens on IPv4 addresses only")) << address << ": " << failure;
        server.stop();
    }

    // An address it can't bind is told, and leaves nothing listening.
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    const auto taken = juce::String ("127.0.0.1:") + juce::String (server.port());
    remote::WebServer second;
    EXPECT_FALSE (second.start (taken, failure));
    EXPECT_TRUE (failure.isNotEmpty());
    EXPECT_FALSE (second.listensOnLoopbackOnly());
}

// Requests before the API is handed over are answered 503; after it, by the API.
TEST_F (WebServerFixture, RequestsWaitForTheApi)
{
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    const std::string status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ (statusOf (exchange (server.port(), status)), 503);
    server.serve (api);
    const auto answer = exchange (server.port(), status);
    EXPECT_EQ (statusOf (answer), 200) << answer;
    EXPECT_NE (answer.find ("\"recording\": false"), std::string::npos) << answer;
}

// A body larger than the limit is refused unread (413, and the connection closed), whether its
// length is told up front or it comes in chunks; one at the limit is read whole and acted on.
TEST_F (WebServerFixture, ABodyOverTheLimitIsRefusedUnread)
{
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (api);
    const int port = server.port();

    const std::string json = "{\"prefix\": \"Take\"}";
    const auto atLimit = json + std::string ((size_t) remote::RemoteApi::maxBodyBytes - json.size(), ' ');
    const auto overLimit = atLimit + " ";
    ASSERT_EQ (atLimit.size(), (size_t) remote::RemoteApi::maxBodyBytes);

    struct Case
    {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        { "told, over", post (overLimit, "Content-Length: " + std::to_string (overLimit.size()) + "\r\n"), 413 },
        { "told, far over, not sent", post ("", "Content-Length: 1000000000\r\n"), 413 },
        { "chunked, over", post (chunked (overLimit), "Transfer-Encoding: chunked\r\n"), 413 },
        { "chunked, far over", post (chunked (std::string (100000, ' ')), "Transfer-Encoding: chunked\r\n"), 413 },
        { "told, at the limit", post (atLimit, "Content-Length: " + std::to_string (atLimit.size()) + "\r\n"), 200 },
        { "chunked, at the limit", post (chunked (atLimit), "Transfer-Encoding: chunked\r\n"), 200 },
    };

    for (const auto& c : cases)
    {
        control.calls.clear();
        const auto answer = exchange (port, c.request);
        EXPECT_EQ (statusOf (answer), c.status) << c.name << ": " << answer.substr (0, 300);
        EXPECT_EQ (control.calls.size(), c.status == 200 ? 1 : 0) << c.name;
        if (c.status == 413)
        {
            EXPECT_NE (answer.find ("Connection: close"), std::string::npos) << c.name << ": " << answer.substr (0, 300);
        }
    }
}
