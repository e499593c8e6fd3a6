#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/WebServerFixture.h"

namespace
{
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
