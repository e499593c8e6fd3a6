#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "remote/TakeFileHandle.h"

// The remote page's HTTP API as plain request-in, response-out logic: routes, access (the token,
// the host), the JSON bodies and the download paths. No sockets here (the web server hands the
// requests in), no engine either: what the API does to the recorder goes through RemoteControl.
// Any thread; the web server's workers call it side by side.
namespace remote
{
    struct HttpRequest
    {
        juce::String method;          // "GET", "POST", ...
        juce::String path;            // decoded, without the query
        juce::String query;           // undecoded, without '?'
        juce::String authorization;   // the headers that matter here
        juce::String cookie;
        juce::String contentType;
        juce::String host;
        juce::String body;
        bool bodyTooLarge = false;    // more than maxBodyBytes was sent: the body was not read
        bool invalidText = false;     // the path, a header or the body was not UTF-8 text: left out
    };

    struct HttpResponse
    {
        int status = 200;
        juce::String contentType { "application/json" };
        juce::String body;
        juce::StringPairArray headers;
        juce::File file;              // a take file to send instead of the body (where it was found)
        std::shared_ptr<const TakeFileHandle> opened;   // and the file itself, opened once: what is sent
        std::vector<juce::File> zipFiles;   // or these, as one ZIP (stored), each under zipFolder/
        std::vector<std::shared_ptr<const TakeFileHandle>> zipOpened;   // each opened once, as `opened`
        juce::String zipFolder;
        bool stream = false;          // start the live stream (Server-Sent Events) instead
    };

    // What the API can ask of the recorder. Any thread.
    class RemoteControl
    {
    public:
        virtual ~RemoteControl() = default;

        struct Answer
        {
            int status = 200;
            juce::var body;
        };

        // The device, channels, levels, take and disk figures; the current take (its name and
        // number, whether it records or its files are closing) with its events and errors, and how
        // the take closed last ended its files.
        virtual juce::var status() = 0;

        // Starts a take of the given 1-based channels (empty: the ticked ones) with the prefix
        // (already checked; empty: the recorder's own) and answers with its name, number and files;
        // 409 with the existing files when they exist and !overwrite, or while a take runs.
        virtual Answer record (const juce::String& prefix, const std::vector<int>& channels, bool overwrite) = 0;

        // Stops the take; answers once its files are closed, with the take's number, each file,
        // its length and whether it was cut short.
        virtual Answer stop() = 0;

        // Ticks exactly these 1-based channels.
        virtual Answer select (const std::vector<int>& channels) = 0;

        // Names channels: each 1-based channel given gets its name ("" takes it away), the others
        // keep theirs. The names go into the next take's files. 409 during a take.
        virtual Answer name (const std::vector<std::pair<int, juce::String>>& names) = 0;

        // The hold switch: while locked, no request starts or stops a take or changes the channels
        // or their names, whoever sends it, until one unlocks it. Answers with the lock's state.
        virtual Answer setLocked (bool locked) = 0;

        // The pre-roll: each take begins this many seconds (0 .. 30) before Record. Kept for the
        // next runs. 409 during a take or while locked.
        virtual Answer setPreRoll (double seconds) = 0;

        // A marker in the running take (engine's Recorder::mark): 200 with its sample (in the
        // take's files, pre-roll counted), label, ordinal and take; 409 with no take, while
        // locked or once the take holds the most markers it can; 400 for a label refused.
        virtual Answer mark (const juce::String& label) = 0;
        // The bit depth of the next takes: 16 or 24-bit PCM, or 32-bit IEEE float (the caller has
        // checked it is one of engine::takeBitDepths). For this run only: the next starts at its
        // --bits. 409 during a take or while locked.
        virtual Answer setBits (int bits) = 0;

        // A change of a take's scene, note or circle: what is not given stays as it was.
        struct NotesChange
        {
            std::optional<juce::String> scene, note;
            std::optional<bool> circled;
        };

        // The notes of the take named `take`, or with "" of the next takes (a take started takes
        // them; its note and circle are then cleared for the next, its scene stays): during a take
        // its files get them at their next header rewrite, after it they are changed in its closed
        // files (waiting for them to close). Answers with the take's notes now; 400 when too long,
        // 404 for no such take, 409 for files that carry no notes (made without --bwf).
        virtual Answer setNotes (const juce::String& take, const NotesChange& change) = 0;

        // The takes in the folder by name, each with its files, lengths and sizes: from the first
        // whose name sorts after `after` ("": from the first), at most `limit`; `more` turns true
        // when names of takes follow.
        virtual juce::var takes (const juce::String& after, int limit, bool& more) = 0;

        // Every take, as one list.
        juce::var takes()
        {
            bool more = false;
            return takes ({}, std::numeric_limits<int>::max(), more);
        }

        // The sound report of the folder's takes as CSV (present/TakeReportCsv.h): a row per take,
        // read from its files, with what this run knows of how its takes ended beside.
        virtual juce::String report() = 0;

        // The folder the takes are in.
        virtual juce::File folder() const = 0;
    };

    // Who may use the API: with a token, only requests that carry it (the header or the page's
    // cookie); without one (listening on the loopback address only), requests whose Host is this
    // machine's loopback name, so that no other site can reach it through a name of its own.
    struct Access
    {
        juce::String token;
    };

    // The page's assets, by path ("/", "/app.js", "/style.css").
    struct PageAsset
    {
        const char* path;
        const char* contentType;
        const char* data;
        int size;
    };

    class RemoteApi final
    {
    public:
        static constexpr int maxBodyBytes = 16384;
        static constexpr int maxJsonDepth = 8;
        static constexpr int takesPerPage = 100;      // /api/takes without a limit
        static constexpr int maxTakesPerPage = 500;
        static constexpr const char* cookieName = "brivel_token";

        RemoteApi (RemoteControl& control, Access access, std::vector<PageAsset> assets);

        HttpResponse handle (const HttpRequest& request);

        // The live figures, as one event of the stream (written out once per refresh).
        juce::String streamEvent();

        // Whether bytes from a request are UTF-8 text without NULs: only such are made into
        // strings (the framework's strings take any bytes to be valid UTF-8).
        static bool isValidText (const char* data, size_t size);

        // Constant-time comparison of a presented token with ours.
        static bool sameToken (const juce::String& presented, const juce::String& token);

    private:
        bool allowed (const HttpRequest& request) const;
        HttpResponse page (const HttpRequest& request);
        HttpResponse download (const juce::String& path);
        HttpResponse post (const HttpRequest& request);
        HttpResponse takesPage (const HttpRequest& request);

        RemoteControl& control;
        const Access access;
        const std::vector<PageAsset> assets;

        juce::CriticalSection eventLock;   // the last figures written out, shared by the streams
        juce::var lastStatus;
        juce::String lastEvent;
    };

    // A JSON response.
    HttpResponse json (int status, const juce::var& body);
    HttpResponse error (int status, const juce::String& message);
}
