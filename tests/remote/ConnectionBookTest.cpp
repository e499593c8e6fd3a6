#include <gtest/gtest.h>

#include "remote/WaitingConnections.h"
#include "remote/WebServer.h"

using remote::ConnectionBook;
using remote::WebServer;

namespace
{
    const ConnectionBook::Peer phone { "127.0.0.1", 40001 };
    const ConnectionBook::Peer laptop { "127.0.0.1", 40002 };
}

// A download read by a worker after a look at the open files began is missing from that look:
// it is still answering its request when it is found, however long the answer takes, and waits
// for its next request only from the answer's end.
TEST (ConnectionBook, ARequestReadWhileTheOpenFilesAreLookedAtIsAnsweredToItsEnd)
{
    ConnectionBook book;
    book.requestRead (phone);                          // accepted and read after the look began
    EXPECT_TRUE (book.look ({}, 1000, false).empty());

    for (const juce::uint32 at : { 1100u, 1000u + WebServer::requestWaitMs + 1, 1000u + 10 * WebServer::keepAliveMs })
        EXPECT_TRUE (book.look ({ phone }, at, false).empty()) << "shut at " << at << " while its answer was being sent";

    const juce::uint32 answered = 1000 + 11 * WebServer::keepAliveMs;
    book.requestEnded (phone, answered);
    EXPECT_TRUE (book.look ({ phone }, answered + WebServer::keepAliveMs - 1, false).empty());
    EXPECT_EQ (book.look ({ phone }, answered + WebServer::keepAliveMs, false), std::vector<size_t> { 0 });
}

// A connection that sends no request is shut once it has waited its time; one kept alive after
// an answer, once it has waited for the next as long as a kept connection may; a connection gone
// is forgotten, so the same far end later is a new connection.
TEST (ConnectionBook, ConnectionsWaitingForARequestGoOnceTheirTimeIsPast)
{
    ConnectionBook book;
    EXPECT_TRUE (book.look ({ phone, laptop }, 0, false).empty());
    book.requestRead (laptop);
    book.requestEnded (laptop, 500);

    EXPECT_TRUE (book.look ({ phone, laptop }, WebServer::requestWaitMs - 1, false).empty());
    EXPECT_EQ (book.look ({ phone, laptop }, WebServer::requestWaitMs, false), std::vector<size_t> { 0 });
    EXPECT_EQ (book.look ({ laptop, phone }, 500 + WebServer::keepAliveMs, false), (std::vector<size_t> { 0, 1 }));

    EXPECT_TRUE (book.look ({}, 10000, false).empty());
    EXPECT_TRUE (book.look ({ phone, laptop }, 10001, false).empty()) << "a far end seen again is a new connection";
}

// Beyond the bounds, the connections that have waited longest go first; while the server stops,
// every connection waiting for a request goes, and none answering one.
TEST (ConnectionBook, PastTheBoundsTheOldestGoAndStoppingShutsAllThatWait)
{
    ConnectionBook book;
    std::vector<ConnectionBook::Peer> crowd;
    for (int i = 0; i <= WebServer::maxWaitingPerClient; ++i)
    {
        crowd.push_back ({ "127.0.0.1", 41000 + i });
        const auto shut = book.look (crowd, (juce::uint32) (10 * i), false);
        if (i < WebServer::maxWaitingPerClient)
            EXPECT_TRUE (shut.empty()) << i;
        else
            EXPECT_EQ (shut, std::vector<size_t> { 0 }) << "not the oldest of one address";
    }

    std::vector<ConnectionBook::Peer> many;
    for (int i = 0; i <= WebServer::maxWaiting; ++i)
        many.push_back ({ "10.0.0." + std::to_string (i + 1), 42000 });
    ConnectionBook others;
    for (size_t i = 0; i < many.size(); ++i)
        (void) others.look (std::vector<ConnectionBook::Peer> (many.begin(), many.begin() + (long) i + 1), (juce::uint32) i, false);
    EXPECT_EQ (others.look (many, (juce::uint32) many.size(), false), std::vector<size_t> { 0 });

    ConnectionBook stopping;
    stopping.requestRead (laptop);
    EXPECT_EQ (stopping.look ({ laptop, phone }, 0, true), std::vector<size_t> { 1 });
}
