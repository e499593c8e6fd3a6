#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <vector>

#include "remote/RemoteApi.h"

struct mg_context;
struct mg_connection;

// The remote page's web server: civetweb (from Debian: HTTP/1.1 with a pool of worker threads,
// request size and time limits) hands each request to the API and sends its answer, a take file,
// a take's files as one ZIP (libarchive writing it as it is sent) or the live stream (Server-Sent Events, one per page, each on a worker of its own, so that a
// slow page never holds up another). A page that stops reading is dropped once its socket has
// taken nothing for `sendTimeoutMs`.
namespace remote
{
    class WebServer final
    {
    public:
        static constexpr int maxStreams = 64;
        static constexpr int spareWorkers = 8;     // for requests while every stream is open
        static constexpr int sendTimeoutMs = 5000;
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

    private:
        static int handleRequest (mg_connection* connection, void* server);
        static int logMessage (const mg_connection* connection, const char* message);
        int handle (mg_connection* connection);
        void sendHeaders (mg_connection* connection, const HttpResponse& response, juce::int64 length);
        void sendResponse (mg_connection* connection, const HttpResponse& response, bool headOnly);
        void sendFile (mg_connection* connection, const HttpResponse& response, bool headOnly);
        void sendZip (mg_connection* connection, const HttpResponse& response, bool headOnly);
        void runStream (mg_connection* connection);

        std::atomic<RemoteApi*> api { nullptr };
        mg_context* context = nullptr;
        std::atomic<int> streams { 0 };
        std::atomic<bool> stopping { false };
        juce::CriticalSection logLock;
        juce::String lastLog;
    };
}
