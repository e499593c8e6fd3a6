/*
 * Turns a parsed HTTP request into a response, between the web server and the RemoteControl that
 * does the work. handle() is the way in: it turns away malformed requests, serves the page's
 * assets, then checks the path, the caller's access and the method, in that order. Changes go on
 * to post(), which checks the JSON body strictly before it calls the control; reads go to the
 * status, the takes listing, the report, the event stream or download(). The stream is only marked
 * in the response, and its text comes from streamEvent(), which keeps the last event written under
 * eventLock.
 */
#include "remote/RemoteApi.h"

#include <BuildSettings.h>
#include <cstring>
#include <limits>

#include "engine/TakeNaming.h"
#include "engine/TakeTypes.h"
#include "present/TakeTexts.h"
#include "remote/JsonBody.h"

namespace remote
{
    // The common end of the JSON answers, errors included. no-store keeps browsers from showing
    // old figures out of their cache.
    HttpResponse json (int status, const juce::var& body)
    {
        HttpResponse response;
        response.status = status;
        response.body = juce::JSON::toString (body, true);
        response.headers.set ("Cache-Control", "no-store");
        return response;
    }

    HttpResponse error (int status, const juce::String& message)
    {
        // The var made from this pointer takes a reference to the object and frees it with the
        // last one, so there is no delete here.
        auto* object = new juce::DynamicObject();
        object->setProperty ("error", message);
        return json (status, juce::var (object));
    }

    namespace
    {
        // The host name of a Host header, without its port ("[::1]:8080" gives "[::1]"); empty
        // when what follows the name is anything but a port ("[::1].evil.example").
        juce::String hostName (const juce::String& host)
        {
            // A bracketed IPv6 address has colons of its own, so it is cut after "]" and not at
            // the first colon.
            const auto name = host.startsWithChar ('[') ? host.upToFirstOccurrenceOf ("]", true, false)
                                                        : host.upToFirstOccurrenceOf (":", false, false);
            const auto port = host.substring (name.length());
            // "localhost:8080" leaves ":8080", which passes; a bare ":" or anything but digits
            // after the colon makes the whole host count as unknown.
            if (port.isNotEmpty() && (port.length() < 2 || ! port.startsWithChar (':') || ! port.substring (1).containsOnly ("0123456789")))
                return {};
            return name;
        }

        // The report's file name as a browser saves it: the folder's name, when it is a plain one.
        juce::String reportFileName (const juce::File& folder)
        {
            const auto name = folder.getFileName();
            // The name ends up between quotes in a Content-Disposition header, so a quote, a line
            // break or a letter outside ASCII must not get in. A folder "Session 1" gives "Session
            // 1 report.csv"; any other kind gives "report.csv".
            const bool plain = name.isNotEmpty() && name.length() <= 64
                               && name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_. ")
                               && ! name.startsWithChar ('.');
            return (plain ? name + " report" : juce::String ("report")) + ".csv";
        }

        // POST /api/takes/NAME: a take's notes.
        constexpr int takesPathLength = 11;   // "/api/takes/"
        // "/api/takes/A1" is one, with the take "A1". "/api/takes" is the listing and
        // "/api/takes/" names nothing, so neither passes; nor does a name with a further slash.
        bool isTakeNotesPath (const juce::String& path)
        {
            return path.startsWith ("/api/takes/") && path.length() > takesPathLength && ! path.substring (takesPathLength).containsChar ('/');
        }
        juce::String takeOfNotesPath (const juce::String& path) { return path.substring (takesPathLength); }

        // The control chooses the status as well as the body, so its refusals reach the client
        // unchanged.
        HttpResponse answer (const RemoteControl::Answer& a)
        {
            return json (a.status, a.body);
        }
    }

    // The asset for "/" has to be the first of pageAssets: handle() finds it by its path, but
    // page() sends assets.front().
    RemoteApi::RemoteApi (RemoteControl& c, Access a, std::vector<PageAsset> pageAssets)
        : control (c), access (std::move (a)), assets (std::move (pageAssets))
    {
    }

    // Compares without stopping at the first wrong byte, so the time taken doesn't tell how much
    // of a guess was right. Differences are gathered with OR: "abd" against "abc" leaves 7 from
    // the last byte, and "abcd" against "abc" leaves 7 from the lengths.
    bool RemoteApi::sameToken (const juce::String& presented, const juce::String& token)
    {
        // Without this, an empty token would match an empty guess.
        if (token.isEmpty())
            return false;

        const auto a = presented.toStdString(), b = token.toStdString();
        unsigned difference = (unsigned) (a.size() ^ b.size());
        // The loop runs over the expected token, with 0 standing in for bytes the presented one
        // lacks, so neither string is read past its end.
        for (size_t i = 0; i < b.size(); ++i)
            difference |= (unsigned) (unsigned char) b[i] ^ (unsigned) (unsigned char) (i < a.size() ? a[i] : 0);
        return difference == 0;
    }

    // With no token set, access rests on the Host header alone; with one set, the host is not
    // looked at, and the token must come as a Bearer header or in the cookie that page() sets.
    bool RemoteApi::allowed (const HttpRequest& request) const
    {
        if (access.token.isEmpty())
        {
            // A browser puts the name from its address bar in Host. Another site whose name is
            // made to point at this machine still sends its own name here, and so is refused.
            const auto name = hostName (request.host.trim()).toLowerCase();
            return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
        }

        // 7 is the length of "Bearer ". A wrong token here is not final: the cookie is still
        // tried.
        if (request.authorization.startsWithIgnoreCase ("Bearer ")
            && sameToken (request.authorization.substring (7).trim(), access.token))
            return true;

        // The name is compared together with its "=", so a cookie whose name merely begins alike
        // doesn't count. The value is all that follows the first "=", so a token may contain that
        // sign itself.
        for (const auto& part : juce::StringArray::fromTokens (request.cookie, ";", "\""))
            if (part.trim().startsWith (juce::String (cookieName) + "=")
                && sameToken (part.trim().fromFirstOccurrenceOf ("=", false, false), access.token))
                return true;

        return false;
    }

    bool RemoteApi::isValidText (const char* data, size_t size)
    {
        // The size has to fit the int that isValidString takes. Zero bytes are looked for
        // separately, because that check stops at the first one and would leave the rest unread.
        return data != nullptr && size < (size_t) std::numeric_limits<int>::max()
               && std::memchr (data, 0, size) == nullptr && juce::CharPointer_UTF8::isValidString (data, (int) size);
    }

    // The order of the checks matters: assets go out before the access check, so the page's
    // scripts and styles load without a token, and an unknown path gets 404 whoever asks.
    HttpResponse RemoteApi::handle (const HttpRequest& request)
    {
        if (request.invalidText)
            return error (400, "the request is not UTF-8 text");

        if (request.bodyTooLarge)
            return error (413, "the request is larger than " + juce::String (maxBodyBytes) + " bytes");

        const auto& path = request.path;

        for (const auto& asset : assets)
            if (path == asset.path)
            {
                // Another method leaves the loop and meets the checks below: a POST to "/" ends in
                // 405 when access is allowed, while one to an asset that is no known path ends in
                // 404.
                if (request.method != "GET" && request.method != "HEAD")
                    break;
                // The page itself is the asset that does need access; page() checks that on its
                // own, since it also has to accept the token from the address.
                if (path == "/")
                    return page (request);

                HttpResponse response;
                response.contentType = asset.contentType;
                response.body = juce::String::fromUTF8 (asset.data, asset.size);
                return response;
            }

        // A new path must be added here or it gets 404, and to "changes" below as well if it
        // alters anything.
        const bool known = path == "/" || path == "/api/status" || path == "/api/takes" || path == "/api/report.csv" || path == "/api/stream"
                           || path == "/api/record" || path == "/api/stop" || path == "/api/channels" || path == "/api/names"
                           || path == "/api/lock" || path == "/api/preroll" || path == "/api/mark" || path == "/api/bits" || path == "/api/notes" || isTakeNotesPath (path) || path.startsWith ("/files/");
        if (! known)
            return error (404, "no such page");

        if (! allowed (request))
        {
            auto response = error (401, access.token.isEmpty() ? "this recorder answers only to its own address"
                                                               : "the access token is missing or wrong");
            // Sent only where a token could help; with none set, the caller is simply at the wrong
            // address.
            if (access.token.isNotEmpty())
                response.headers.set ("WWW-Authenticate", "Bearer");
            return response;
        }

        const bool get = request.method == "GET" || request.method == "HEAD";
        const bool changes = path == "/api/record" || path == "/api/stop" || path == "/api/channels" || path == "/api/names"
                             || path == "/api/lock" || path == "/api/preroll" || path == "/api/mark" || path == "/api/bits" || path == "/api/notes" || isTakeNotesPath (path);

        // The first half refuses a POST to a read and anything but a POST to a change; the second
        // refuses other methods on reads. DELETE on /api/status passes the first (false equals
        // false) and is caught by the second.
        if (changes != (request.method == "POST") || (! changes && ! get))
        {
            auto response = error (405, "use " + juce::String (changes ? "POST" : "GET") + " for " + path);
            response.headers.set ("Allow", changes ? "POST" : "GET, HEAD");
            return response;
        }

        if (changes)
            return post (request);
        if (path == "/api/status")
            return json (200, control.status());
        if (path == "/api/takes")
            return takesPage (request);
        if (path == "/api/report.csv")
        {
            HttpResponse response;
            response.contentType = "text/csv; charset=utf-8";
            response.body = control.report();
            response.headers.set ("Cache-Control", "no-store");
            response.headers.set ("Content-Disposition", "attachment; filename=\"" + reportFileName (control.folder()) + "\"");
            return response;
        }
        if (path == "/api/stream")
        {
            // HEAD counts as a read and got through the check above, but the stream answers to GET
            // alone.
            if (request.method != "GET")
                return error (405, "use GET for " + path);
            HttpResponse response;
            // No body is set: this flag tells the sender to keep the connection for events.
            response.stream = true;
            return response;
        }
        // Of the known paths only those under /files/ are left by now.
        return download (path);
    }

    // The query is checked strictly: an unknown key or a bad value gets 400, so a client's typing
    // error doesn't quietly return the wrong page. If a key is given twice, the last one counts.
    HttpResponse RemoteApi::takesPage (const HttpRequest& request)
    {
        // ?after=NAME&limit=N: one page of the takes by name; the next one's address is in the
        // answer's Link header (rel="next") while takes follow.
        juce::String after;
        int limit = takesPerPage;
        for (const auto& param : juce::StringArray::fromTokens (request.query, "&", {}))
        {
            const auto key = param.upToFirstOccurrenceOf ("=", false, false);
            const auto value = juce::URL::removeEscapeChars (param.fromFirstOccurrenceOf ("=", false, false));
            // Four digits at most, so getIntValue can't overflow before the range is checked.
            // "0050" is taken as 50; "limit=" and "limit=0" are refused.
            if (key == "after" && engine::isTakeName (value))
                after = value;
            else if (key == "limit" && value.containsOnly ("0123456789") && value.length() >= 1 && value.length() <= 4
                     && value.getIntValue() >= 1 && value.getIntValue() <= maxTakesPerPage)
                limit = value.getIntValue();
            else
                return error (400, "/api/takes takes after=TAKE (a take's name) and limit=1.." + juce::String (maxTakesPerPage));
        }

        bool more = false;
        const auto list = control.takes (after, limit, more);
        auto response = json (200, list);
        // The last name on this page is where the next one starts, so an empty page gets no link
        // even if more is set.
        if (const auto* takes = list.getArray(); more && takes != nullptr && ! takes->isEmpty())
            response.headers.set ("Link", "</api/takes?after=" + takes->getLast()["name"].toString() + "&limit=" + juce::String (limit)
                                              + ">; rel=\"next\"");
        return response;
    }

    HttpResponse RemoteApi::page (const HttpRequest& request)
    {
        // Opened once as /?token=TOKEN, the page keeps the token in a cookie that no other site's
        // request carries, and the address without it is shown from then on.
        const auto params = juce::StringArray::fromTokens (request.query, "&", {});
        // The first token parameter decides, right or wrong. With no token set sameToken() is
        // always false, so an address with ?token= is then refused too.
        for (const auto& param : params)
        {
            if (! param.startsWith ("token="))
                continue;

            const auto presented = juce::URL::removeEscapeChars (param.fromFirstOccurrenceOf ("=", false, false));
            if (! sameToken (presented, access.token))
                return error (401, "the access token is wrong");

            HttpResponse response;
            // 303 makes the browser fetch "/" with a GET of its own, this time with the cookie.
            response.status = 303;
            response.contentType = "text/plain";
            response.headers.set ("Location", "/");
            // HttpOnly keeps the cookie from the page's scripts. The token is written as it
            // stands, and allowed() compares it as it stands, without unescaping.
            response.headers.set ("Set-Cookie", juce::String (cookieName) + "=" + access.token
                                                    + "; Path=/; HttpOnly; SameSite=Strict");
            return response;
        }

        // The browser shows this answer to a person, so it is plain text that says how to get in,
        // not the JSON of error().
        if (! allowed (request))
        {
            HttpResponse response;
            response.status = 401;
            response.contentType = "text/plain; charset=utf-8";
            response.body = "Open the page at the address " + juce::String (BuildSettings::programName)
                            + " serve printed (with ?token=...).\n";
            return response;
        }

        HttpResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = juce::String::fromUTF8 (assets.front().data, assets.front().size);
        response.headers.set ("Cache-Control", "no-store");
        // 'self' also rules out inline scripts and styles: what the page needs has to be an asset
        // with its own path. frame-ancestors, and X-Frame-Options for browsers that don't know it,
        // keep other sites from showing the page in a frame and luring clicks onto it.
        response.headers.set ("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
        response.headers.set ("X-Frame-Options", "DENY");
        return response;
    }

    // Called for the paths handle() counts as changes. Each branch returns, and what is left at
    // the end is /api/record: a new command needs its own branch above that, and its fields in the
    // list below, or it would start a recording.
    HttpResponse RemoteApi::post (const HttpRequest& request)
    {
        // A cross-site form can only send form or plain-text bodies: changes come as JSON only.
        if (! request.contentType.trim().startsWithIgnoreCase ("application/json"))
            return error (415, "send a JSON body (Content-Type: application/json)");

        // Measured on the raw text before the parse, since the parser calls itself for each level
        // and deep nesting could use up the stack.
        if (jsonDepth (request.body) > maxJsonDepth)
            return error (400, "the JSON body nests too deeply");

        juce::String refusal;
        const auto joined = joinSurrogatePairs (request.body, refusal);
        if (! joined)
            return error (400, refusal);

        juce::var body;
        // From here on the joined text is parsed, not request.body.
        const auto parsed = juce::JSON::parse (*joined, body);
        // The object belongs to body, which must live as long as this pointer is used. A failed
        // parse and a valid text that is no object, such as [1], get the same answer.
        auto* object = parsed.wasOk() ? body.getDynamicObject() : nullptr;
        if (object == nullptr)
            return error (400, "the body must be a JSON object");
        const auto& path = request.path;
        const juce::StringArray fields = path == "/api/record"     ? juce::StringArray { "prefix", "channels", "overwrite" }
                                         : path == "/api/channels" ? juce::StringArray { "channels" }
                                         : path == "/api/names"    ? juce::StringArray { "names" }
                                         : path == "/api/lock"     ? juce::StringArray { "locked" }
                                         : path == "/api/preroll"  ? juce::StringArray { "seconds" }
                                         : path == "/api/mark"     ? juce::StringArray { "label" }
                                         : path == "/api/bits"     ? juce::StringArray { "bits" }
                                         : path == "/api/notes" || isTakeNotesPath (path) ? juce::StringArray { "scene", "note", "circled" }
                                                                   : juce::StringArray();
        // A misspelt field is refused, not ignored: "overwrit" would otherwise look like a record
        // without overwriting. /api/stop has no fields, so its body has to be {}.
        for (const auto& property : object->getProperties())
            if (! fields.contains (property.name.toString()))
                return error (400, "unknown field \"" + property.name.toString() + "\"");

        std::vector<int> channels;
        juce::String problem;

        if (path == "/api/stop")
            return answer (control.stop());

        if (path == "/api/channels")
        {
            // An empty problem here means that the field wasn't there at all. /api/record differs:
            // it may leave the channels out.
            if (! object->hasProperty ("channels") || ! readChannels (object->getProperty ("channels"), channels, problem))
                return error (400, problem.isNotEmpty() ? problem : "\"channels\" is needed");
            return answer (control.select (channels));
        }

        if (path == "/api/lock")
        {
            const auto value = object->getProperty ("locked");
            // A missing field gives a void var, which is no bool either, so it gets this answer
            // too, as do 1 and "true".
            if (! value.isBool())
                return error (400, "\"locked\" must be true or false");
            return answer (control.setLocked ((bool) value));
        }

        if (path == "/api/preroll")
        {
            // A number from 0 to 30: the JSON's own numbers, never a text.
            const auto value = object->getProperty ("seconds");
            // Anything that isn't a number becomes -1 and fails the range check, so missing, text
            // and true or false need no test of their own.
            const double seconds = value.isDouble() || value.isInt() || value.isInt64() ? (double) value : -1.0;
            // Written as "not inside the range" so that a NaN, for which every comparison is
            // false, is refused as well.
            if (! (seconds >= 0.0 && seconds <= 30.0))
                return error (400, "\"seconds\" must be a number from 0 to 30");
            return answer (control.setPreRoll (seconds));
        }

        if (path == "/api/mark")
        {
            const auto value = object->getProperty ("label");
            // The label may be left out, and the mark then gets an empty one; given as null or a
            // number it is refused.
            if (object->hasProperty ("label") && ! value.isString())
                return error (400, "\"label\" must be a text");
            return answer (control.mark (value.toString()));
        }
        if (path == "/api/bits")
        {
            // One of the depths, as a JSON integer: never a text or a fraction.
            const auto value = object->getProperty ("bits");
            const auto bits = value.isInt() || value.isInt64() ? (juce::int64) value : (juce::int64) 0;
            // The range is checked on 64 bits before the cast: 4294967312 would otherwise shrink
            // to 16 as an int. Missing values and those of another type came in as 0 and stop
            // here.
            if (bits <= 0 || bits > 64 || ! engine::isTakeBitDepth ((int) bits))
                return error (400, "\"bits\" must be " + bitDepthsText());
            return answer (control.setBits ((int) bits));
        }
        if (path == "/api/notes" || isTakeNotesPath (path))
        {
            RemoteControl::NotesChange change;
            if (! readNotesChange (*object, change.scene, change.note, change.circled, problem))
                return error (400, problem);
            // /api/notes passes an empty take name. A take's own path can't be mistaken for it,
            // because isTakeNotesPath() requires at least one character.
            return answer (control.setNotes (path == "/api/notes" ? juce::String() : takeOfNotesPath (path), change));
        }

        if (path == "/api/names")
        {
            std::vector<std::pair<int, juce::String>> names;
            // A missing "names" arrives as a void var, and readNames() has to give the reason for
            // the refusal.
            if (! readNames (object->getProperty ("names"), names, problem))
                return error (400, problem);
            return answer (control.name (names));
        }

        juce::String prefix;   // none given: the recorder's
        // Only a prefix that was sent is checked, so that leaving it out remains different from
        // sending a bad one.
        if (object->hasProperty ("prefix"))
        {
            const auto value = object->getProperty ("prefix");
            if (! value.isString())
                return error (400, "\"prefix\" must be a text");
            prefix = value.toString();
            if (! engine::isGivenPrefix (prefix))
                return error (400, engine::prefixRefusal (prefix));
        }

        // When left out, channels stays empty and goes to the control like that.
        if (object->hasProperty ("channels") && ! readChannels (object->getProperty ("channels"), channels, problem))
            return error (400, problem);

        bool overwrite = false;
        if (object->hasProperty ("overwrite"))
        {
            const auto value = object->getProperty ("overwrite");
            if (! value.isBool())
                return error (400, "\"overwrite\" must be true or false");
            overwrite = (bool) value;
        }

        // Everything in the body has been checked by now, so a refused request never reaches the
        // control with half of its fields applied.
        return answer (control.record (prefix, channels, overwrite));
    }

    HttpResponse RemoteApi::download (const juce::String& path)
    {
        // /files/TAKE.zip: every file of the take that would be served alone, as one ZIP.
        const auto rest = path.fromFirstOccurrenceOf ("/files/", false, false);
        // "T01.zip" asks for the take "T01", the last four characters being dropped. With a slash,
        // as in "T01/a.zip", it is one file of a take and is handled further down.
        if (rest.endsWith (".zip") && ! rest.containsChar ('/'))
        {
            const auto take = rest.dropLastCharacters (4);
            // The files are opened before anything is answered, and an empty result covers both a
            // take that isn't there and one without files to serve.
            auto files = TakeFileHandle::openAll (control.folder(), take);
            if (files.empty())
                return error (404, "no such take");

            // Its files' headers change as they are recorded: a ZIP of them would hold headers that
            // claim more audio than it does. Its files one by one, or the ZIP once it is stopped.
            const auto status = control.status();
            // The status goes on naming the last take after it has ended, so the name alone proves
            // nothing: recording or closing must be true as well. Other takes can be had as a ZIP
            // meanwhile.
            if (((bool) status["recording"] || (bool) status["closing"]) && status["take"].toString() == take)
                return error (409, "the take " + take + " is still being recorded: its ZIP can be had once it has stopped");

            HttpResponse response;
            // Paths and open handles are kept in the same order, one path for each handle. The
            // loop has to come before the move below, which empties files.
            for (const auto& file : files)
                response.zipFiles.push_back (control.folder().getChildFile (take).getChildFile (file->name()));
            response.zipOpened = std::move (files);
            response.zipFolder = take;
            response.contentType = "application/zip";
            response.headers.set ("Content-Disposition", "attachment; filename=\"" + take + ".zip\"");
            return response;
        }

        // /files/TAKE/FILE: a take's folder and one of its regular files as the recorder names
        // them, inside the folder, neither a symbolic link; opened here, once, and sent from there.
        const auto parts = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf ("/files/", false, false), "/", {});
        // Exactly two parts: "/files/T01" and "/files/T01/a/b" both end in 404, the same answer as
        // a file that can't be opened.
        auto opened = parts.size() == 2 ? TakeFileHandle::open (control.folder(), parts[0], parts[1]) : nullptr;
        if (opened == nullptr)
            return error (404, "no such take file");

        HttpResponse response;
        response.file = control.folder().getChildFile (parts[0]).getChildFile (parts[1]);
        response.opened = std::move (opened);
        response.contentType = "audio/wav";
        response.headers.set ("Content-Disposition", "attachment; filename=\"" + parts[1] + "\"");
        return response;
    }

    // Gives the latest status as one server-sent event, a "data: " line closed by an empty line.
    // The JSON must be written on one line, as a line break inside it would cut the data short.
    juce::String RemoteApi::streamEvent()
    {
        // Every page gets the same figures for a refresh: they are written out once for all.
        const auto status = control.status();
        const juce::ScopedLock sl (eventLock);
        // The control returns the same object until it makes a new status, so comparing addresses
        // is enough. lastStatus holds a reference to the old object, which keeps its address from
        // being reused by a new one. A status that is no object is written out each time.
        if (status.getDynamicObject() == nullptr || status.getDynamicObject() != lastStatus.getDynamicObject())
        {
            lastEvent = "data: " + juce::JSON::toString (status, true) + "\n\n";
            lastStatus = status;
        }
        return lastEvent;
    }
}
