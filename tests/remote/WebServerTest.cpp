#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "remote/RemoteApi.h"
#include "remote/WebServer.h"
#include "support/FixtureControl.h"

namespace
{
    // Whether an answer is whole: its headers and as much body as they announce.
    bool whole (const std::string& answer)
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
    std::string exchange (int port, const std::string& request)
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

    int statusOf (const std::string& answer)
    {
        return answer.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (answer.c_str() + 9) : 0;
    }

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

    // The body of a chunked answer (after its headers), and whether it ended with the last chunk.
    std::string dechunked (const std::string& answer, bool& ended)
    {
        ended = false;
        std::string body;
        auto at = answer.find ("\r\n\r\n");
        if (at == std::string::npos)
            return body;
        for (at += 4;;)
        {
            const auto line = answer.find ("\r\n", at);
            if (line == std::string::npos)
                break;
            const auto size = (size_t) std::strtoull (answer.c_str() + at, nullptr, 16);
            const auto data = line + 2;
            if (size == 0)
            {
                ended = answer.compare (data, 2, "\r\n") == 0;
                break;
            }
            if (data + size + 2 > answer.size())
                break;
            body.append (answer, data, size);
            at = data + size + 2;
        }
        return body;
    }

    // Each entry of a ZIP (its path and its bytes) as libarchive's reader finds them.
    std::vector<std::pair<std::string, std::string>> zipEntries (const std::string& zip, bool& whole)
    {
        std::vector<std::pair<std::string, std::string>> entries;
        whole = false;
        auto* reader = archive_read_new();
        archive_read_support_format_zip_seekable (reader);
        if (archive_read_open_memory (reader, zip.data(), zip.size()) == ARCHIVE_OK)
        {
            archive_entry* entry = nullptr;
            int result;
            while ((result = archive_read_next_header (reader, &entry)) == ARCHIVE_OK)
            {
                std::string data;
                char buffer[65536];
                for (la_ssize_t n; (n = archive_read_data (reader, buffer, sizeof (buffer))) > 0;)
                    data.append (buffer, (size_t) n);
                entries.emplace_back (archive_entry_pathname (entry), data);
            }
            whole = result == ARCHIVE_EOF;
        }
        archive_read_free (reader);
        return entries;
    }

    std::string get (const std::string& method, const std::string& path)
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

// A take's files as one ZIP: every file of the take the recorder names, by channel (channel 1000
// too, an empty one too), each under the take's folder name and byte for byte, the ZIP whole and
// its last chunk sent; nothing else of the folder (a note, a link out of it). HEAD tells the
// headers only.
TEST_F (WebServerFixture, ATakeDownloadsAsOneZipOfItsFilesByteForByte)
{
    const auto take = root.getChildFile ("Band");
    ASSERT_TRUE (take.createDirectory());
    juce::Random random (7);
    const auto fill = [&] (const juce::String& name, int bytes)
    {
        juce::MemoryBlock data ((size_t) bytes);
        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = (char) random.nextInt (256);
        EXPECT_TRUE (take.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    };
    fill ("Band01.wav", 3 * remote::WebServer::zipBlockBytes + 12345);   // across blocks
    fill ("Band02.wav", 44);
    ASSERT_TRUE (take.getChildFile ("Band03.wav").create());   // empty
    fill ("Band1000.wav", 1000);
    fill ("notes.txt", 10);
    root.getParentDirectory().getChildFile (root.getFileName() + "-outside.wav").replaceWithText ("secret");
    ASSERT_EQ (symlink (("../../" + root.getFileName() + "-outside.wav").toRawUTF8(), take.getChildFile ("Band04.wav").getFullPathName().toRawUTF8()), 0);

    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (api);

    const auto answer = exchange (server.port(), get ("GET", "/files/Band.zip"));
    root.getParentDirectory().getChildFile (root.getFileName() + "-outside.wav").deleteFile();
    ASSERT_EQ (statusOf (answer), 200) << answer.substr (0, 300);
    const auto headers = answer.substr (0, answer.find ("\r\n\r\n"));
    EXPECT_NE (headers.find ("Content-Type: application/zip"), std::string::npos) << headers;
    EXPECT_NE (headers.find ("Content-Disposition: attachment; filename=\"Band.zip\""), std::string::npos) << headers;
    EXPECT_NE (headers.find ("Transfer-Encoding: chunked"), std::string::npos) << headers;

    bool ended = false, whole = false;
    const auto zip = dechunked (answer, ended);
    EXPECT_TRUE (ended);
    const auto entries = zipEntries (zip, whole);
    EXPECT_TRUE (whole);
    const char* expected[] = { "Band01.wav", "Band02.wav", "Band03.wav", "Band1000.wav" };
    ASSERT_EQ (entries.size(), std::size (expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].first, std::string ("Band/") + expected[i]);
        juce::MemoryBlock data;
        ASSERT_TRUE (take.getChildFile (expected[i]).loadFileAsData (data));
        EXPECT_TRUE (entries[i].second == std::string (static_cast<const char*> (data.getData()), data.getSize())) << expected[i];
    }
    // Stored: the ZIP is hardly larger than its files.
    EXPECT_LT (zip.size(), (size_t) 3 * remote::WebServer::zipBlockBytes + 12345 + 1044 + 1024);

    const auto head = exchange (server.port(), get ("HEAD", "/files/Band.zip"));
    EXPECT_EQ (statusOf (head), 200);
    EXPECT_NE (head.find ("Content-Type: application/zip"), std::string::npos) << head;
    EXPECT_EQ (head.size(), head.find ("\r\n\r\n") + 4) << head;
}

// A client that goes in the middle of a ZIP ends its sending, and the server goes on answering;
// one that stays without reading is ended when the server stops.
TEST_F (WebServerFixture, AZipWhoseClientGoesEndsAndTheServerGoesOn)
{
    const auto take = root.getChildFile ("Long");
    ASSERT_TRUE (take.createDirectory());
    for (int channel = 1; channel <= 4; ++channel)
    {
        juce::FileOutputStream out (take.getChildFile ("Long0" + juce::String (channel) + ".wav"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.writeRepeatedByte ((juce::uint8) channel, 16 * 1024 * 1024));
    }

    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (api);

    // Asks for the ZIP and reads its first megabyte.
    const auto startZip = [this]
    {
        const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit { 5, 0 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) server.port());
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        const auto request = get ("GET", "/files/Long.zip");
        char buffer[65536];
        size_t received = 0;
        if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && send (fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t) request.size())
            for (ssize_t n; received < 1000000 && (n = recv (fd, buffer, sizeof (buffer), 0)) > 0;)
                received += (size_t) n;
        EXPECT_GE (received, 1000000u);
        return fd;
    };

    for (int i = 0; i < 3; ++i)
        close (startZip());

    const auto status = exchange (server.port(), get ("GET", "/api/status"));
    EXPECT_EQ (statusOf (status), 200) << status;

    // One that stays but reads no more while the server stops: its ZIP ends, the stop returns.
    const int stalled = startZip();
    server.stop();
    EXPECT_EQ (server.port(), 0);
    close (stalled);
}

namespace
{
    // Sockets connected to the server that send nothing, closed when it goes.
    struct IdleConnections
    {
        std::vector<int> fds;

        IdleConnections (int port, int count)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            for (int i = 0; i < count; ++i)
            {
                const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                (void) connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
                fds.push_back (fd);
            }
        }

        ~IdleConnections()
        {
            for (const int fd : fds)
                close (fd);
        }
    };

    // The fixture's control, but its status waits until let go: a request for it holds its worker.
    class HeldControl final : public remote::RemoteControl
    {
    public:
        explicit HeldControl (FixtureControl& c) : control (c) {}

        juce::var status() override
        {
            ++held;
            letGo.wait (20000);
            return control.status();
        }
        Answer record (const juce::String& p, const std::vector<int>& c, bool o) override { return control.record (p, c, o); }
        Answer stop() override { return control.stop(); }
        Answer select (const std::vector<int>& c) override { return control.select (c); }
        Answer name (const std::vector<std::pair<int, juce::String>>& n) override { return control.name (n); }
        Answer setLocked (bool l) override { return control.setLocked (l); }
        Answer setPreRoll (double s) override { return control.setPreRoll (s); }
        juce::var takes (const juce::String& a, int l, bool& m) override { return control.takes (a, l, m); }
        juce::File folder() const override { return control.folder(); }

        FixtureControl& control;
        juce::WaitableEvent letGo { true };
        std::atomic<int> held { 0 };
    };
}

// Connections that send nothing (more than there are workers, all from this one address) hold a
// few workers for a while, never all: a request that comes with its headers is answered, and
// keeps being answered while they stay open.
TEST_F (WebServerFixture, ConnectionsThatSendNothingLeaveRequestsAnswered)
{
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (api);

    const IdleConnections idle (server.port(), 300);
    ASSERT_EQ (idle.fds.size(), 300u);
    juce::Thread::sleep (200);
    for (int i = 0; i < 5; ++i)
    {
        const auto answer = exchange (server.port(), get ("GET", "/api/status"));
        EXPECT_EQ (statusOf (answer), 200) << "request " << i << ": " << answer;
    }
    EXPECT_TRUE (server.answersWithin (2000));
}

// The watchdog's question: a worker answers while one is free, and not while every worker is held
// (each in a request that waits); it answers again once they are let go.
TEST_F (WebServerFixture, AnswersWithinSaysWhetherAWorkerIsFree)
{
    HeldControl held (control);
    remote::RemoteApi heldApi (held, {}, { { "/", "text/html", "page", 4 } });
    juce::String failure;
    ASSERT_TRUE (server.start ("127.0.0.1:0", failure)) << failure;
    server.serve (heldApi);
    held.letGo.signal();
    EXPECT_TRUE (server.answersWithin (2000));

    // Every worker in a status request that waits.
    held.letGo.reset();
    held.held.store (0);
    constexpr int workers = remote::WebServer::maxStreams + remote::WebServer::spareWorkers;
    std::vector<std::thread> askers;
    for (int i = 0; i < workers; ++i)
        askers.emplace_back ([this] { (void) exchange (server.port(), get ("GET", "/api/status")); });
    for (int waited = 0; held.held.load() < workers && waited < 10000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_EQ (held.held.load(), workers);
    EXPECT_FALSE (server.answersWithin (500));

    held.letGo.signal();
    for (auto& t : askers)
        t.join();
    EXPECT_TRUE (server.answersWithin (2000));
}
