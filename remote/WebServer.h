#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

#include "remote/RemoteApi.h"
#include "remote/WaitingConnections.h"

struct mg_context;
struct mg_connection;

// The remote page's web server: civetweb (from Debian: HTTP/1.1 with a pool of worker threads,
// request size and time limits) hands each request to the API and sends its answer, a take file,
// a take's files as one ZIP (libarchive writing it as it is sent) or the live stream (Server-Sent
// Events, one per page, each on a worker of its own, so that a slow page never holds up another).
// A page that stops reading is dropped once its connection has taken nothing for `sendTimeoutMs`
// (its stream is not queued up behind it meanwhile: a figure it can't take is left out).
//
// civetweb gives each connection a worker from its first byte to its last, and has no limit of
// its own on connections that send nothing. Those are bounded here: a connection waiting for a
// request (a new one, or one kept alive between requests) is closed after `requestWaitMs`
// (`keepAliveMs` between requests), and at most `maxWaiting` wait at once, `maxWaitingPerClient`
// from one address; past either, the one that has waited longest is closed. So idle connections
// hold a few workers, never all, and a request that comes with its headers gets a worker at once.
// civetweb tells nothing of a connection before its request: the connections are found among the
// process's open files (by WaitingConnections' thread, every `reapEveryMs`), and one still queued for
// a worker counts as waiting too.
namespace remote
{
    class WebServer final
    {
    public:
        static constexpr int maxStreams = 64;
        static constexpr int spareWorkers = 24;    // for requests while every stream is open
        static constexpr int sendTimeoutMs = 5000;
        static constexpr int requestWaitMs = 2000;    // from a connection's start to its request's body read
        static constexpr int keepAliveMs = 5000;      // between two requests on one connection
        static constexpr int maxWaiting = 12;         // connections waiting for a request, at once
        static constexpr int maxWaitingPerClient = 6; // of them from one address
        static constexpr int streamQueueBytes = 32768;   // a stream's bytes the page has not taken, at most
        static constexpr int zipBlockBytes = 262144;   // a ZIP is read and sent in blocks of this size

        WebServer();
        ~WebServer();   // stops: streams end, workers are joined

        // Listens on "ADDR:PORT"; false with the reason when the address can't be bound. Until
        // serve() every request is answered 503.
        bool start (const juce::String& address, juce::String& failure);

        // Hands the requests to `api` from now on; it must outlive the server's stop().
        void serve (RemoteApi& api);

        void stop();

        // Whether every socket the server listens on takes connections from this machine only
        // (127.0.0.0/8, ::1): read from the listening sockets themselves, so that a list of
        // ports or a name the web library resolves its own way can't pass for a loopback
        // address. False when it isn't listening, or when a socket can't be told.
        bool listensOnLoopbackOnly() const;

        // The port of its first listening socket (0: none); the one bound when asked for port 0.
        int port() const;

        // Whether a worker answers a request within `timeoutMs`: one request (HEAD /api/status,
        // without a token: any answer will do) over a connection of its own to the first
        // listening socket. A service's watchdog asks this; any thread but the workers'.
        bool answersWithin (int timeoutMs) const;

    private:
        static int handleRequest (mg_connection* connection, void* server);
        static int logMessage (const mg_connection* connection, const char* message);
        static void requestEnded (const mg_connection* connection, int status);
        static WebServer* serverOf (const mg_connection* connection);
        static std::pair<std::string, int> peerOf (const mg_connection* connection);

        int handle (mg_connection* connection);
        void runStream (mg_connection* connection);

        std::atomic<RemoteApi*> api { nullptr };
        mg_context* context = nullptr;
        std::vector<int> ports;

        std::atomic<int> streams { 0 };
        std::atomic<bool> stopping { false };
        WaitingConnections waiting { stopping };   // after `stopping`, which it reads
        juce::CriticalSection logLock;
        juce::String lastLog;
    };
}
