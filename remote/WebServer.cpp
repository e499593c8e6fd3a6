/*
 * Runs the embedded civetweb server and carries each request from a worker thread to the API, and
 * its answer back to the client. start() binds the address, starts the watcher of waiting
 * connections and registers the handler; until serve() hands over the API, requests are answered
 * 503. handle() copies a request into an HttpRequest, then sends the response as a stream, a ZIP,
 * a file or a plain body. The static callbacks find their object through the user data given at
 * the start. stop() raises `stopping`, which the watcher and the senders share, before it waits
 * for the workers.
 */
#include "remote/WebServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <civetweb.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/EventStream.h"
#include "remote/HttpReplies.h"
#include "remote/OpenSockets.h"

namespace remote
{
    using namespace openSockets;

    namespace
    {
        // A request's text as a string; `valid` turns false when it is not UTF-8 text.
        juce::String text (const char* value, bool& valid)
        {
            // A header that was not sent becomes an empty string and leaves `valid` alone. As the
            // flag is never set back to true, one flag can gather the verdict over several calls.
            if (value == nullptr)
                return {};
            const auto size = std::strlen (value);
            if (! RemoteApi::isValidText (value, size))
            {
                valid = false;
                return {};
            }
            return juce::String::fromUTF8 (value, (int) size);
        }

        juce::uint32 nowMs() { return juce::Time::getMillisecondCounter(); }
    }

    WebServer::WebServer()
    {
        mg_init_library (0);
    }

    WebServer* WebServer::serverOf (const mg_connection* connection)
    {
        auto* context = mg_get_context (connection);
        return context != nullptr ? static_cast<WebServer*> (mg_get_user_data (context)) : nullptr;
    }

    // The key under which `waiting` knows a connection: requestRead() and requestEnded() must get
    // the same pair, or a connection would stay marked busy.
    std::pair<std::string, int> WebServer::peerOf (const mg_connection* connection)
    {
        const auto* info = mg_get_request_info (connection);
        return info != nullptr ? std::make_pair (std::string (info->remote_addr), info->remote_port) : std::make_pair (std::string(), 0);
    }

    void WebServer::requestEnded (const mg_connection* connection, int)
    {
        if (auto* server = serverOf (connection))
            server->waiting.requestEnded (peerOf (connection));
    }

    // Probes the server from outside, as a client would, and takes any HTTP status for an answer,
    // a refusal included. Connecting and answering share the one deadline.
    bool WebServer::answersWithin (int timeoutMs) const
    {
        if (context == nullptr)
            return false;
        auto sockets = listeningSockets (ports);
        if (sockets.empty())
            return false;

        // The first socket's own address, or the loopback one where it listens on every address.
        auto address = sockets.front();
        if (address.ss_family == AF_INET && reinterpret_cast<sockaddr_in&> (address).sin_addr.s_addr == htonl (INADDR_ANY))
            reinterpret_cast<sockaddr_in&> (address).sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (address.ss_family == AF_INET6 && IN6_IS_ADDR_UNSPECIFIED (&reinterpret_cast<sockaddr_in6&> (address).sin6_addr))
            reinterpret_cast<sockaddr_in6&> (address).sin6_addr = in6addr_loopback;

        // Non-blocking, so that connect() returns at once with EINPROGRESS and the wait is bounded
        // by poll().
        const int fd = ::socket (address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        const auto deadline = nowMs() + (juce::uint32) timeoutMs;
        const auto waitFor = [fd, deadline] (short events)
        {
            // The signed difference holds across the counter's wrap: with a deadline of 5 and a
            // clock at 4294967291, 10 ms are left.
            const auto left = (juce::int32) (deadline - nowMs());
            pollfd p { fd, events, 0 };
            return left > 0 && ::poll (&p, 1, left) == 1 && (p.revents & events) != 0;
        };

        bool answered = false;
        const socklen_t size = address.ss_family == AF_INET ? sizeof (sockaddr_in) : sizeof (sockaddr_in6);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), size) == 0 || (errno == EINPROGRESS && waitFor (POLLOUT)))
        {
            const char request[] = "HEAD /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            // A refused connection may also report itself writable, so it is the send that settles
            // whether there is one. The terminating null is not sent, and MSG_NOSIGNAL turns a
            // closed peer into an error instead of a SIGPIPE.
            if (::send (fd, request, sizeof (request) - 1, MSG_NOSIGNAL) == (ssize_t) sizeof (request) - 1 && waitFor (POLLIN))
            {
                char answer[16] {};
                // Nine bytes reach through the version and its space, as in "HTTP/1.1 ". The last
                // byte of the buffer stays zero, so the text is terminated.
                answered = ::recv (fd, answer, sizeof (answer) - 1, 0) >= 9 && std::strncmp (answer, "HTTP/1.", 7) == 0;
            }
        }
        ::close (fd);
        return answered;
    }

    WebServer::~WebServer()
    {
        // Before the library is let go, as the workers still run in it until stop() returns.
        stop();
        mg_exit_library();
    }

    // Keeps just the latest message, under the lock since the library's threads may log side by
    // side. start() falls back on it when the library gives no error text.
    int WebServer::logMessage (const mg_connection* connection, const char* message)
    {
        if (auto* context = mg_get_context (connection))
            if (auto* server = static_cast<WebServer*> (mg_get_user_data (context)))
            {
                const juce::ScopedLock sl (server->logLock);
                server->lastLog = juce::String (message).trim();
            }
        return 1;   // not to the standard error: the reason is reported by start()
    }

    bool WebServer::start (const juce::String& address, juce::String& failure)
    {
        // `options` holds bare pointers into these strings, so they must live until mg_start2()
        // has returned.
        const auto listening = address.toStdString();
        // A stream keeps its worker for as long as the page is open; the spare ones are left for
        // other requests when maxStreams are running.
        const auto threads = std::to_string (maxStreams + spareWorkers);
        const auto timeout = std::to_string (sendTimeoutMs);
        const auto keepAlive = std::to_string (keepAliveMs);
        const auto bodyLimit = std::to_string (RemoteApi::maxBodyBytes);
        const char* options[] = {
            "listening_ports", listening.c_str(),
            "num_threads", threads.c_str(),
            "request_timeout_ms", timeout.c_str(),
            "keep_alive_timeout_ms", keepAlive.c_str(),
            "enable_keep_alive", "yes",
            "max_request_size", bodyLimit.c_str(),   // the request line and headers
            "connection_queue", "1024",   // accepted at once, so that those waiting are seen together
            "listen_backlog", "1024",
            nullptr
        };

        mg_callbacks callbacks {};
        callbacks.log_message = &WebServer::logMessage;
        callbacks.end_request = &WebServer::requestEnded;

        char errorText[256] {};
        mg_error_data errorData {};
        errorData.text = errorText;
        errorData.text_buffer_size = sizeof (errorText);
        mg_init_data init {};
        init.callbacks = &callbacks;
        init.user_data = this;
        init.configuration_options = options;

        // Lowered before any thread starts: a flag left raised by an earlier stop() would have the
        // watcher shut each connection waiting for a request.
        stopping.store (false);
        context = mg_start2 (&init, &errorData);
        if (context == nullptr)
        {
            const juce::ScopedLock sl (logLock);
            failure = juce::String (errorText).isNotEmpty() ? juce::String (errorText) : lastLog;
            if (failure.isEmpty())
                failure = "the address could not be bound";
            if (address.startsWithChar ('[') && mg_check_feature (8) == 0)
                failure << " (this system's web library listens on IPv4 addresses only)";
            return false;
        }

        mg_server_port bound[16] {};
        for (int i = 0, count = mg_get_server_ports (context, 16, bound); i < count; ++i)
            ports.push_back (bound[i].port);
        // The watcher gets its own copy of the ports. It starts before the handler is registered,
        // since socketOf(), called from the workers, reads that copy.
        waiting.start (ports);

        mg_set_request_handler (context, "/", &WebServer::handleRequest, this);
        return true;
    }

    // Keeps a pointer, not a copy: the API must outlive the serving, until stop() has returned.
    void WebServer::serve (RemoteApi& a)
    {
        api.store (&a);
    }

    // Judges by the sockets really listening, not by the address asked for. Whatever can't be
    // established counts as no: a server not running, no ports, or a port without its socket.
    bool WebServer::listensOnLoopbackOnly() const
    {
        if (context == nullptr)
            return false;
        mg_server_port bound[16] {};
        const int count = mg_get_server_ports (context, 16, bound);
        // A full array may have left ports out, so 16 counts as unknown.
        if (count <= 0 || count >= 16)
            return false;

        std::vector<int> numbers;
        for (int i = 0; i < count; ++i)
            numbers.push_back (bound[i].port);
        const auto sockets = listeningSockets (numbers);

        // Each port the library reports has its socket among those found, and every one found is
        // a loopback one.
        for (const auto number : numbers)
            if (std::none_of (sockets.begin(), sockets.end(), [number] (const auto& a) { return portOf (a) == number; }))
                return false;
        // all_of() is true of an empty list, but at least one port was matched to a socket above.
        return std::all_of (sockets.begin(), sockets.end(), [] (const auto& a) { return isLoopback (a); });
    }

    int WebServer::port() const
    {
        mg_server_port bound[16] {};
        return context != nullptr && mg_get_server_ports (context, 16, bound) > 0 ? bound[0].port : 0;
    }

    // The flag goes up before the wake, so the watcher's next look already sees it. The watcher
    // has to run on while mg_stop() waits, because it frees the workers blocked on idle
    // connections; only then is it ended. A second call finds no context and returns.
    void WebServer::stop()
    {
        if (context == nullptr)
            return;
        stopping.store (true);
        waiting.wake();   // the connections waiting for a request are shut at once
        mg_stop (context);   // waits for every worker, the streams' too
        context = nullptr;
        waiting.end();
    }

    int WebServer::handleRequest (mg_connection* connection, void* server)
    {
        return static_cast<WebServer*> (server)->handle (connection);
    }

    int WebServer::handle (mg_connection* connection)
    {
        const auto* info = mg_get_request_info (connection);

        HttpRequest request;
        bool valid = true;
        request.method = text (info->request_method, valid);
        request.path = text (info->local_uri_raw, valid);
        request.query = text (info->query_string, valid);
        request.authorization = text (mg_get_header (connection, "Authorization"), valid);
        request.cookie = text (mg_get_header (connection, "Cookie"), valid);
        request.contentType = text (mg_get_header (connection, "Content-Type"), valid);
        request.host = text (mg_get_header (connection, "Host"), valid);

        // The body, up to the limit: a larger one is refused unread.
        if (info->content_length > RemoteApi::maxBodyBytes)
        {
            request.bodyTooLarge = true;
        }
        else if (info->content_length > 0 || (info->content_length < 0 && request.method == "POST"))
        {
            // A negative length means none was stated, as with a chunked body: it is read for a
            // POST only, and the limit is counted on the way.
            juce::MemoryBlock body;
            char buffer[4096];
            for (;;)
            {
                const int n = mg_read (connection, buffer, sizeof (buffer));
                if (n <= 0)
                    break;
                body.append (buffer, (size_t) n);
                // Checked after each piece, so at most 16384 + 4096 = 20480 bytes are held; a body
                // of exactly 16384 passes.
                if (body.getSize() > (size_t) RemoteApi::maxBodyBytes)
                {
                    request.bodyTooLarge = true;
                    break;
                }
            }
            if (! request.bodyTooLarge)
            {
                // An empty body never counts as invalid text, whatever the check says of it.
                if (RemoteApi::isValidText (static_cast<const char*> (body.getData()), body.getSize()))
                    request.body = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
                else if (body.getSize() > 0)
                    valid = false;
            }
        }
        request.invalidText = ! valid;
        // Until this call the connection counts as waiting, so a client that sends its body slowly
        // is held to the same time limit as one that sends nothing.
        waiting.requestRead (peerOf (connection));   // its request is whole: it is answered however long that takes

        auto* target = api.load();
        const auto response = target != nullptr ? target->handle (request) : error (503, "the recorder is starting");
        const bool headOnly = request.method == "HEAD";

        // `response` shares ownership of the opened files, so their descriptors stay open until
        // the sending is over.
        if (response.stream)
            runStream (connection);
        else if (! response.zipOpened.empty())
            sendZip (connection, response, headOnly, stopping);
        else if (response.opened != nullptr)
            sendFile (connection, response, headOnly, stopping);
        else
            sendResponse (connection, response, headOnly);

        // Not zero, which would tell civetweb that the request was left unhandled and have it try
        // by itself.
        return response.status;
    }

    void WebServer::runStream (mg_connection* connection)
    {
        // At most maxStreams at once: a page beyond them is told to come back later.
        if (streams.fetch_add (1) >= maxStreams)
        {
            // fetch_add() gives the count before this page: with maxStreams - 1 running it gets
            // the last place, with maxStreams it is refused. The refused page gives its count
            // back, or that place would be lost.
            streams.fetch_sub (1);
            sendResponse (connection, error (503, "too many pages are open"), false);
            return;
        }

        mg_response_header_start (connection, 200);
        mg_response_header_add (connection, "Content-Type", "text/event-stream", -1);
        mg_response_header_add (connection, "Cache-Control", "no-store", -1);
        // Asks a proxy that knows this header to pass events on as they come instead of collecting
        // them.
        mg_response_header_add (connection, "X-Accel-Buffering", "no", -1);
        mg_response_header_send (connection);

        // The page's socket, so that what it has not taken can be watched.
        const int fd = mg_get_request_info (connection) != nullptr ? waiting.socketOf (peerOf (connection)) : -1;
        // Holds this worker until the stream ends. `fd` may be -1 when the socket was not found.
        streamEvents (connection, *api.load(), fd, stopping);

        streams.fetch_sub (1);
    }
}
