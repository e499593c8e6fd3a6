#pragma once

#include <atomic>
#include <juce_core/juce_core.h>

#include "remote/RemoteApi.h"

struct mg_context;
struct mg_connection;

// The remote page's web server: civetweb (from Debian: HTTP/1.1 with a pool of worker threads,
// request size and time limits) hands each request to the API and sends its answer, a take file
// or the live stream (Server-Sent Events, one per page, each on a worker of its own, so that a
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

        explicit WebServer (RemoteApi& api);
        ~WebServer();   // stops: streams end, workers are joined

        // Listens on "ADDR:PORT"; false with the reason when the address can't be bound.
        bool start (const juce::String& address, juce::String& failure);
        void stop();

    private:
        static int handleRequest (mg_connection* connection, void* server);
        static int logMessage (const mg_connection* connection, const char* message);
        int handle (mg_connection* connection);
        void sendHeaders (mg_connection* connection, const HttpResponse& response, juce::int64 length);
        void sendResponse (mg_connection* connection, const HttpResponse& response, bool headOnly);
        void sendFile (mg_connection* connection, const HttpResponse& response, bool headOnly);
        void runStream (mg_connection* connection);

        RemoteApi& api;
        mg_context* context = nullptr;
        std::atomic<int> streams { 0 };
        std::atomic<bool> stopping { false };
        juce::CriticalSection logLock;
        juce::String lastLog;
    };
}
