#pragma once

#include <atomic>

#include "remote/RemoteApi.h"

struct mg_connection;

// The live stream to one page (Server-Sent Events), once its headers are sent: the API's figures
// at the meters' refresh rate until the page goes, stops taking them, or the server stops
// (`stopping`). `fd` is the connection's own socket (-1: not known), whose unsent bytes are watched.
// The web server's worker of that page, for as long as the stream lasts.
namespace remote
{
    void streamEvents (mg_connection* connection, RemoteApi& api, int fd, const std::atomic<bool>& stopping);
}
