#pragma once

#include <atomic>
#include <juce_core/juce_core.h>

#include "remote/RemoteApi.h"

struct mg_connection;

// What the web server writes to a connection once the API has answered: the answer's headers
// and body, a take file read from the descriptor the API opened, or a take's files as one ZIP
// (libarchive writing it as it is sent). The file and the ZIP stop going out once `stopping`
// turns true. The web server's workers, each on its own connection.
namespace remote
{
    // Whether all `size` bytes went out.
    bool writeAll (mg_connection* connection, const void* data, size_t size);

    // The status line and headers: the response's own, its type, and its length, or chunked
    // framing when `length` is negative.
    void sendHeaders (mg_connection* connection, const HttpResponse& response, juce::int64 length);

    void sendResponse (mg_connection* connection, const HttpResponse& response, bool headOnly);
    void sendFile (mg_connection* connection, const HttpResponse& response, bool headOnly, const std::atomic<bool>& stopping);
    void sendZip (mg_connection* connection, const HttpResponse& response, bool headOnly, const std::atomic<bool>& stopping);
}
