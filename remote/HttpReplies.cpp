#include "remote/HttpReplies.h"

#include <archive.h>
#include <archive_entry.h>
#include <civetweb.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "remote/WebServer.h"

namespace remote
{
    bool writeAll (mg_connection* connection, const void* data, size_t size)
    {
        return size == 0 || mg_write (connection, data, size) == (int) size;
    }

    void sendHeaders (mg_connection* connection, const HttpResponse& response, juce::int64 length)
    {
        mg_response_header_start (connection, response.status);
        mg_response_header_add (connection, "Content-Type", response.contentType.toRawUTF8(), -1);
        if (length >= 0)
            mg_response_header_add (connection, "Content-Length", std::to_string (length).c_str(), -1);
        else
            mg_response_header_add (connection, "Transfer-Encoding", "chunked", -1);
        mg_response_header_add (connection, "X-Content-Type-Options", "nosniff", -1);
        if (response.status == 413)
            mg_response_header_add (connection, "Connection", "close", -1);   // its body was left unread
        for (const auto& key : response.headers.getAllKeys())
            mg_response_header_add (connection, key.toRawUTF8(), response.headers[key].toRawUTF8(), -1);
        mg_response_header_send (connection);
    }

    void sendResponse (mg_connection* connection, const HttpResponse& response, bool headOnly)
    {
        const auto body = response.body.toStdString();
        sendHeaders (connection, response, (juce::int64) body.size());
        if (! headOnly)
            writeAll (connection, body.data(), body.size());
    }

    void sendFile (mg_connection* connection, const HttpResponse& response, bool headOnly, const std::atomic<bool>& stopping)
    {
        // From the descriptor the API opened and looked at, never the name again.
        const auto& file = *response.opened;
        sendHeaders (connection, response, file.size());
        if (headOnly)
            return;

        // Streamed in blocks: a take file of any size, without holding it in memory. A file still
        // being recorded is sent as far as its length was when asked.
        juce::HeapBlock<char> block (65536);
        juce::int64 at = 0;
        for (auto left = file.size(); left > 0 && ! stopping.load();)
        {
            const auto n = ::pread (file.descriptor(), block.get(), (size_t) juce::jmin ((juce::int64) 65536, left), (off_t) at);
            if (n <= 0 || ! writeAll (connection, block.get(), (size_t) n))
                return;
            left -= n;
            at += n;
        }
    }

    namespace
    {
        // Where libarchive's output goes: the connection, in chunks. Once a write fails (the
        // client went, the server stops) or the ZIP can't be made whole, nothing more is sent.
        struct ZipSink
        {
            mg_connection* connection;
            const std::atomic<bool>& stopping;
            bool failed = false;
        };

        la_ssize_t sendZipBytes (archive*, void* client, const void* data, size_t size)
        {
            auto& sink = *static_cast<ZipSink*> (client);
            if (sink.failed || sink.stopping.load()
                || (size > 0 && mg_send_chunk (sink.connection, static_cast<const char*> (data), (unsigned int) size) < 0))
            {
                sink.failed = true;
                return -1;
            }
            return (la_ssize_t) size;
        }

        struct ArchiveFree
        {
            void operator() (archive* a) const { archive_write_free (a); }
        };
        struct EntryFree
        {
            void operator() (archive_entry* e) const { archive_entry_free (e); }
        };
    }

    void sendZip (mg_connection* connection, const HttpResponse& response, bool headOnly, const std::atomic<bool>& stopping)
    {
        // Each file's size as it is now: a file still being recorded is sent as far as its length
        // was when asked, and its entry says so before its data.
        std::vector<juce::int64> sizes;
        for (const auto& file : response.zipOpened)
            sizes.push_back (file->size());

        // The ZIP's length is known only once it is written: it goes out chunked, on a connection
        // of its own, so that a ZIP cut short ends with the connection and is never taken for whole.
        auto headers = response;
        headers.headers.set ("Cache-Control", "no-store");
        headers.headers.set ("Connection", "close");
        sendHeaders (connection, headers, -1);
        if (headOnly)
            return;

        ZipSink sink { connection, stopping };
        std::unique_ptr<archive, ArchiveFree> zip (archive_write_new());
        // Stored, not compressed: audio hardly shrinks, and the files go out at the disk's pace.
        // libarchive writes Zip64 records where a file or the ZIP passes 4 GiB.
        if (zip == nullptr || archive_write_set_format_zip (zip.get()) != ARCHIVE_OK
            || archive_write_set_options (zip.get(), "zip:compression=store") != ARCHIVE_OK
            || archive_write_set_bytes_per_block (zip.get(), WebServer::zipBlockBytes) != ARCHIVE_OK
            || archive_write_set_bytes_in_last_block (zip.get(), 1) != ARCHIVE_OK
            || archive_write_open2 (zip.get(), &sink, nullptr, &sendZipBytes, nullptr, nullptr) != ARCHIVE_OK)
        {
            sink.failed = true;
            return;
        }

        juce::HeapBlock<char> block (WebServer::zipBlockBytes);
        for (size_t i = 0; i < response.zipOpened.size() && ! sink.failed; ++i)
        {
            const auto& file = *response.zipOpened[i];
            std::unique_ptr<archive_entry, EntryFree> entry (archive_entry_new());
            if (entry == nullptr)
            {
                sink.failed = true;
                break;
            }
            archive_entry_set_pathname_utf8 (entry.get(), (response.zipFolder + "/" + file.name()).toRawUTF8());
            archive_entry_set_filetype (entry.get(), AE_IFREG);
            archive_entry_set_perm (entry.get(), 0644);
            archive_entry_set_size (entry.get(), sizes[i]);
            archive_entry_set_mtime (entry.get(), (time_t) file.modifiedSeconds(), 0);
            if (archive_write_header (zip.get(), entry.get()) != ARCHIVE_OK)
            {
                sink.failed = true;
                break;
            }

            // Exactly the size told: a file that has shrunk since leaves the ZIP unfinished.
            juce::int64 at = 0;
            for (auto left = sizes[i]; left > 0 && ! sink.failed;)
            {
                const auto n = ::pread (file.descriptor(), block.get(), (size_t) juce::jmin ((juce::int64) WebServer::zipBlockBytes, left), (off_t) at);
                if (n <= 0 || archive_write_data (zip.get(), block.get(), (size_t) n) != (la_ssize_t) n)
                {
                    sink.failed = true;
                    break;
                }
                left -= n;
                at += n;
            }
            if (! sink.failed && archive_write_finish_entry (zip.get()) != ARCHIVE_OK)
                sink.failed = true;
        }

        if (! sink.failed && archive_write_close (zip.get()) == ARCHIVE_OK && ! sink.failed)
            mg_send_chunk (connection, "", 0);   // the last chunk: the ZIP is whole
        else
            sink.failed = true;   // nothing more goes out, not even what closing would write
    }
}
