#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "cli/Options.h"
#include "remote/AccessToken.h"
#include "remote/RecorderControl.h"
#include "remote/RemoteApi.h"
#include "support/EngineRig.h"
#include "support/FixtureControl.h"

namespace
{
    const char page[] = "<html>the page</html>";
    const char script[] = "// the script";

    struct RemoteApiFixture : ::testing::Test
    {
        juce::File root = juce::File::createTempFile ("remote");
        juce::File takes = root.getChildFile ("takes");
        FixtureControl control { takes };

        RemoteApiFixture()
        {
            takes.getChildFile ("Track").createDirectory();
            takes.getChildFile ("Track").getChildFile ("Track01.wav").replaceWithText ("RIFF");
            root.getChildFile ("outside.wav").replaceWithText ("secret");
        }
        ~RemoteApiFixture() override { root.deleteRecursively(); }

        remote::RemoteApi api (const juce::String& token = {})
        {
            return remote::RemoteApi (control, { token }, { { "/", "text/html", page, (int) sizeof (page) - 1 },
                                                            { "/app.js", "text/javascript", script, (int) sizeof (script) - 1 } });
        }

        static remote::HttpRequest request (const juce::String& method, const juce::String& path, const juce::String& body = {},
                                            const juce::String& host = "127.0.0.1:8765")
        {
            remote::HttpRequest r;
            r.method = method;
            r.path = path.upToFirstOccurrenceOf ("?", false, false);
            r.query = path.fromFirstOccurrenceOf ("?", false, false);
            r.host = host;
            r.body = body;
            r.contentType = method == "POST" ? "application/json" : "";
            return r;
        }
    };
}

// A character past U+FFFF comes from most JSON encoders as an escaped surrogate pair: a name
// sent so is the same name as one sent as UTF-8, wherever it stands in the text and in either
// case of hex digits. Half a pair alone, or a high half before an escape that is no low half, is
// refused and changes nothing; a backslash that is itself escaped starts no escape.
TEST_F (RemoteApiFixture, EscapedSurrogatePairsAreTheCharacterTheyEncode)
{
    const auto namedAs = [this] (const juce::String& body)
    {
        control.calls.clear();
        auto a = api();
        const auto response = a.handle (request ("POST", "/api/names", body));
        return std::pair (response.status, response.status == 200 ? control.calls.joinIntoString ("|")
                                                                  : juce::JSON::parse (response.body).getProperty ("error", {}).toString());
    };

    const auto guitar = juce::String (juce::CharPointer_UTF8 ("Gitarre \xf0\x9f\x8e\xb8"));
    const auto asUtf8 = namedAs ("{\"names\": {\"1\": \"" + guitar + "\"}}");
    ASSERT_EQ (asUtf8, std::pair (200, "name 1=" + guitar));

    struct Case
    {
        const char* body;
        int status;
        juce::String says;   // the call made, or part of the error
    };
    const Case cases[] = {
        { "{\"names\": {\"1\": \"Gitarre \\ud83c\\udfb8\"}}", 200, asUtf8.second },
        { "{\"names\": {\"1\": \"Gitarre \\uD83C\\uDFB8\"}}", 200, asUtf8.second },
        { "{\"names\": {\"1\": \"\\ud83c\\udfb8\\ud834\\udd1e \\u00e9\\\" \\\\\"}}", 200,
          juce::CharPointer_UTF8 ("name 1=\xf0\x9f\x8e\xb8\xf0\x9d\x84\x9e \xc3\xa9\" \\") },
        { "{\"names\": {\"1\": \"a\\\\ud83c\"}}", 200, "name 1=a\\ud83c" },
        { "{\"names\": {\"1\": \"Gitarre \\ud83c\"}}", 400, "half a surrogate pair alone (\\ud83c)" },
        { "{\"names\": {\"1\": \"\\udfb8 Gitarre\"}}", 400, "half a surrogate pair alone (\\udfb8)" },
        { "{\"names\": {\"1\": \"\\ud83c\\u0041\"}}", 400, "half a surrogate pair alone (\\ud83c)" },
        { "{\"names\": {\"1\": \"\\ud83c\\ud83c\"}}", 400, "half a surrogate pair alone (\\ud83c)" },
        { "{\"names\": {\"1\": \"\\ud83c", 400, "half a surrogate pair alone (\\ud83c)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto [status, said] = namedAs (c.body);
        EXPECT_EQ (status, c.status);
        EXPECT_TRUE (c.status == 200 ? said == c.says : said.contains (c.says)) << said;
        if (c.status != 200)
        {
            EXPECT_TRUE (control.calls.isEmpty());
        }
    }
}

// Without a token (listening on the loopback address) the API answers only requests addressed
// to this machine by a loopback name; with one, only requests that carry it, as a header or as
// the page's cookie, and nothing changes for those that don't.
TEST_F (RemoteApiFixture, OnlyRequestsWithTheTokenOrToTheLoopbackNameAreAnswered)
{
    const juce::String token = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        const char* name;
        bool withToken;
        juce::String host, authorization, cookie;
        int status;
    };
    const Case cases[] = {
        { "loopback address", false, "127.0.0.1:8765", "", "", 200 },
        { "localhost", false, "localhost:8765", "", "", 200 },
        { "IPv6 loopback", false, "[::1]:8765", "", "", 200 },
        { "another name for this machine", false, "evil.example:8765", "", "", 401 },
        { "no Host", false, "", "", "", 401 },
        { "loopback without a port", false, "127.0.0.1", "", "", 200 },
        { "localhost in capitals", false, "LOCALHOST:8765", "", "", 200 },
        { "a name that starts with localhost", false, "localhost.evil.example:8765", "", "", 401 },
        { "a name that starts with the loopback address", false, "127.0.0.1.nip.io", "", "", 401 },
        { "the same with a port", false, "127.0.0.1.nip.io:8765", "", "", 401 },
        { "localhost with more after it", false, "localhostx:8765", "", "", 401 },
        { "a loopback address and more", false, "127.0.0.1evil:8765", "", "", 401 },
        { "the IPv6 loopback and more", false, "[::1].evil.example:8765", "", "", 401 },
        { "the IPv6 loopback unclosed", false, "[::1:8765", "", "", 401 },
        { "the loopback address and an empty port", false, "127.0.0.1:", "", "", 401 },
        { "the loopback address and a port of letters", false, "127.0.0.1:evil", "", "", 401 },
        { "a name that ends with localhost", false, "evil-localhost:8765", "", "", 401 },
        { "user info before the loopback", false, "evil.example@127.0.0.1:8765", "", "", 401 },
        { "another loopback address", false, "127.0.0.2:8765", "", "", 401 },
        { "token in the header", true, "rack:8765", "Bearer " + token, "", 200 },
        { "token in the cookie", true, "rack:8765", "", "theme=dark; brivel_token=" + token, 200 },
        { "no token", true, "rack:8765", "", "", 401 },
        { "a wrong token", true, "rack:8765", "Bearer " + token.replace ("0", "1"), "", 401 },
        { "the token cut short", true, "rack:8765", "Bearer " + token.dropLastCharacters (1), "", 401 },
        { "a token with more", true, "rack:8765", "Bearer " + token + "0", "", 401 },
        { "a loopback Host is no token", true, "127.0.0.1:8765", "", "", 401 },
    };

    for (const auto& c : cases)
    {
        auto a = api (c.withToken ? token : juce::String());
        for (const auto& [method, path, body] : { std::tuple<const char*, const char*, const char*> { "GET", "/api/status", "" },
                                                  { "POST", "/api/record", "{\"prefix\": \"Take\"}" } })
        {
            auto r = request (method, path, body, c.host);
            r.authorization = c.authorization;
            r.cookie = c.cookie;
            const int calls = control.calls.size();
            EXPECT_EQ (a.handle (r).status, c.status) << c.name << " " << method;
            EXPECT_EQ (control.calls.size() > calls, c.status == 200 && juce::String (method) == "POST") << c.name << " " << method;
        }
    }
}

// The page opened once as /?token=TOKEN keeps the token in a cookie no other site's request
// carries (SameSite=Strict, HttpOnly) and moves to the address without it; a wrong one is refused.
TEST_F (RemoteApiFixture, ThePageKeepsTheTokenInAStrictCookie)
{
    const juce::String token = "0123456789abcdef0123456789abcdef";
    auto a = api (token);

    const auto opened = a.handle (request ("GET", "/?token=" + token, {}, "rack:8765"));
    EXPECT_EQ (opened.status, 303);
    EXPECT_EQ (opened.headers["Location"], "/");
    EXPECT_EQ (opened.headers["Set-Cookie"], "brivel_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");

    EXPECT_EQ (a.handle (request ("GET", "/?token=wrong", {}, "rack:8765")).status, 401);
    EXPECT_EQ (a.handle (request ("GET", "/", {}, "rack:8765")).status, 401);

    auto withCookie = request ("GET", "/", {}, "rack:8765");
    withCookie.cookie = "brivel_token=" + token;
    const auto shown = a.handle (withCookie);
    EXPECT_EQ (shown.status, 200);
    EXPECT_EQ (shown.body, page);
    EXPECT_EQ (a.handle (request ("GET", "/app.js", {}, "rack:8765")).body, script);
}

// Bodies: JSON objects only, with known fields of the right types, no deeper than a few levels,
// and a prefix the window's editor would take; anything else is refused with the reason and
// changes nothing.
TEST_F (RemoteApiFixture, BodiesAreCheckedBeforeAnythingChanges)
{
    struct Case
    {
        const char* path;
        juce::String body;
        int status;
        const char* says;   // part of the error, or of the call made
    };
    const Case cases[] = {
        { "/api/record", "{\"prefix\": \"Take_1\", \"channels\": [1, 3], \"overwrite\": true}", 200, "record Take_1 2 overwrite" },
        { "/api/record", "{}", 200, "record Track 0" },
        { "/api/stop", "{}", 200, "stop" },
        { "/api/channels", "{\"channels\": [2]}", 200, "select 1" },
        { "/api/names", "{\"names\": {\"1\": \" Kick \", \"12\": \"Vox & <1>\", \"3\": \"\"}}", 200, "name 1=Kick 12=Vox & <1> 3=" },
        { "/api/names", "{\"names\": {\"2\": \"" + juce::String::repeatedString ("\u00e9", 64) + "\"}}", 200, "name 2=" },
        { "/api/lock", "{\"locked\": true}", 200, "lock" },
        { "/api/lock", "{\"locked\": false}", 200, "unlock" },
        { "/api/preroll", "{\"seconds\": 2.5}", 200, "preroll 2.5" },
        { "/api/preroll", "{\"seconds\": 0}", 200, "preroll 0" },
        { "/api/preroll", "{\"seconds\": 30}", 200, "preroll 30" },
        { "/api/preroll", "{\"seconds\": 30.5}", 400, "from 0 to 30" },
        { "/api/preroll", "{\"seconds\": -1}", 400, "from 0 to 30" },
        { "/api/preroll", "{\"seconds\": \"2\"}", 400, "from 0 to 30" },
        { "/api/preroll", "{}", 400, "from 0 to 30" },
        { "/api/preroll", "{\"seconds\": 2, \"now\": true}", 400, "unknown field" },
        { "/api/names", "{}", 400, "must map channel numbers" },
        { "/api/names", "{\"names\": [\"Kick\"]}", 400, "must map channel numbers" },
        { "/api/names", "{\"names\": {\"0\": \"Kick\"}}", 400, "not \\\"0\\\"" },
        { "/api/names", "{\"names\": {\"01\": \"Kick\"}}", 400, "counted from 1" },
        { "/api/names", "{\"names\": {\"one\": \"Kick\"}}", 400, "counted from 1" },
        { "/api/names", "{\"names\": {\"9999999\": \"Kick\"}}", 400, "counted from 1" },
        { "/api/names", "{\"names\": {\"1\": 5}}", 400, "must be a text" },
        { "/api/names", "{\"names\": {\"1\": \"a\\u0007b\"}}", 400, "holds a control character" },
        { "/api/names", "{\"names\": {\"1\": \"" + juce::String::repeatedString ("x", 65) + "\"}}", 400, "longer than 64 characters" },
        { "/api/names", "{\"names\": {\"1\": \"Kick\"}, \"channel\": 1}", 400, "unknown field" },
        { "/api/lock", "{}", 400, "true or false" },
        { "/api/lock", "{\"locked\": 1}", 400, "true or false" },
        { "/api/record", "{\"prefix\": ", 400, "JSON object" },
        { "/api/record", "[1, 2]", 400, "JSON object" },
        { "/api/record", "\"Take\"", 400, "JSON object" },
        { "/api/record", "", 400, "JSON object" },
        { "/api/record", "{\"prefix\": \"Take\", \"length\": 5}", 400, "unknown field \\\"length\\\"" },
        { "/api/stop", "{\"now\": true}", 400, "unknown field" },
        { "/api/record", "{\"prefix\": 7}", 400, "must be a text" },
        { "/api/record", "{\"prefix\": \"../../etc\"}", 400, "is not allowed" },
        { "/api/record", "{\"prefix\": \"/tmp/x\"}", 400, "is not allowed" },
        { "/api/record", "{\"prefix\": \"Take 1\"}", 400, "is not allowed" },
        { "/api/record", "{\"prefix\": \"ABCDEFGHIJKLMNOPQRSTU\"}", 400, "is not allowed" },
        { "/api/record", "{\"prefix\": \"\"}", 400, "is not allowed" },
        { "/api/record", "{\"channels\": [0]}", 400, "counted from 1" },
        { "/api/record", "{\"channels\": [1.5]}", 400, "counted from 1" },
        { "/api/record", "{\"channels\": [\"1\"]}", 400, "counted from 1" },
        { "/api/record", "{\"channels\": 1}", 400, "must be a list" },
        { "/api/record", "{\"overwrite\": \"yes\"}", 400, "true or false" },
        { "/api/channels", "{}", 400, "is needed" },
        { "/api/record", "{\"channels\": " + juce::String::repeatedString ("[", 20) + juce::String::repeatedString ("]", 20) + "}", 400, "nests too deeply" },
        { "/api/record", "{\"prefix\": \"" + juce::String::repeatedString ("[", 5000) + "\"}", 400, "is not allowed" },
    };

    for (const auto& c : cases)
    {
        control.calls.clear();
        auto a = api();
        const auto response = a.handle (request ("POST", c.path, c.body));
        EXPECT_EQ (response.status, c.status) << c.path << " " << c.body;
        const auto said = c.status == 200 ? control.calls.joinIntoString ("|") : response.body;
        EXPECT_TRUE (said.contains (c.says)) << c.path << " " << c.body << ": " << said;
        if (c.status != 200)
        {
            EXPECT_TRUE (control.calls.isEmpty()) << c.body;
        }
    }

    // Changes come only as JSON (a cross-site form can't send it) and only by POST; an oversized
    // body is refused unread.
    auto a = api();
    auto form = request ("POST", "/api/stop", "{}");
    form.contentType = "application/x-www-form-urlencoded";
    EXPECT_EQ (a.handle (form).status, 415);
    auto plain = form;
    plain.contentType = "text/plain";
    EXPECT_EQ (a.handle (plain).status, 415);
    EXPECT_EQ (a.handle (request ("GET", "/api/stop")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/lock")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/names")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/preroll")).status, 405);
    EXPECT_EQ (a.handle (request ("POST", "/api/status", "{}")).status, 405);
    auto big = request ("POST", "/api/record");
    big.bodyTooLarge = true;
    EXPECT_EQ (a.handle (big).status, 413);
    auto garbled = request ("POST", "/api/record", "{}");
    garbled.invalidText = true;
    EXPECT_EQ (a.handle (garbled).status, 400);
    EXPECT_TRUE (control.calls.isEmpty());

    // Only UTF-8 text without NULs becomes a string (the web server checks each part of a request).
    for (const auto& [bytes, valid] : { std::pair<std::string, bool> { "{\"prefix\": \"Take\"}", true },
                                        { "caf\xc3\xa9", true }, { "", true }, { "\xff\xfe", false }, { "caf\xc3", false },
                                        { std::string ("a\0b", 3), false } })
        EXPECT_EQ (remote::RemoteApi::isValidText (bytes.data(), bytes.size()), valid) << bytes;
}

// Downloads serve only take files inside the folder, named as the recorder names them: no "..",
// no absolute paths, no symbolic links out of the folder, nothing else.
TEST_F (RemoteApiFixture, DownloadsServeOnlyTakeFilesInsideTheFolder)
{
    const auto outside = root.getChildFile ("outside.wav");
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), takes.getChildFile ("Track").getChildFile ("Track02.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (root.getFullPathName().toRawUTF8(), takes.getChildFile ("Linked").getFullPathName().toRawUTF8()), 0);
    root.getChildFile ("Linked01.wav").replaceWithText ("secret");
    takes.getChildFile ("Track").getChildFile ("notes.txt").replaceWithText ("x");
    takes.getChildFile ("Track").getChildFile ("Track1000.wav").replaceWithText ("RIFF");
    takes.getChildFile ("Track").getChildFile ("Track01000.wav").replaceWithText ("RIFF");
    ASSERT_EQ (mkfifo (takes.getChildFile ("Track").getChildFile ("Track04.wav").getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::String path;
        int status;
    };
    const Case cases[] = {
        { "/files/Track/Track01.wav", 200 },
        { "/files/Track/Track1000.wav", 200 },             // channel 1000
        { "/files/Track/Track01000.wav", 404 },            // a name the recorder never makes
        { "/files/Track/Track03.wav", 404 },               // not there
        { "/files/Track/Track02.wav", 404 },               // a symbolic link out of the folder
        { "/files/Track/Track04.wav", 404 },               // a FIFO: refused, not waited on
        { "/files/Linked/Linked01.wav", 404 },             // a take folder that links out
        { "/files/../outside.wav", 404 },
        { "/files/Track/../../outside.wav", 404 },
        { "/files/Track/..%2F..%2Foutside.wav", 404 },
        { "/files/" + root.getChildFile ("outside.wav").getFullPathName(), 404 },
        { "/files//Track/Track01.wav", 404 },
        { "/files/Track/notes.txt", 404 },
        { "/files/Track/Track01.wav/", 404 },
        { "/files/Track", 404 },
        { "/files/Track/Track1.wav", 404 },
    };

    auto a = api();
    for (const auto& c : cases)
    {
        const auto response = a.handle (request ("GET", c.path));
        EXPECT_EQ (response.status, c.status) << c.path;
        if (c.status == 200)
        {
            EXPECT_EQ (response.file, takes.getChildFile (c.path.fromFirstOccurrenceOf ("/files/", false, false))) << c.path;
            ASSERT_NE (response.opened, nullptr) << c.path;
            EXPECT_EQ (response.opened->size(), response.file.getSize()) << c.path;
        }
        else
        {
            EXPECT_EQ (response.file, juce::File()) << c.path;
            EXPECT_EQ (response.opened, nullptr) << c.path;
        }
    }
}

// A take's ZIP holds the files a download of each would serve, by channel, and nothing else: no
// take without a take's name, none through a link, none of a folder without its files.
TEST_F (RemoteApiFixture, AZipHoldsOnlyTheFilesEachDownloadWouldServe)
{
    const auto track = takes.getChildFile ("Track");
    track.getChildFile ("Track1000.wav").replaceWithText ("RIFF");
    track.getChildFile ("Track10.wav").replaceWithText ("RIFF");
    track.getChildFile ("Track001.wav").replaceWithText ("RIFF");
    track.getChildFile ("notes.txt").replaceWithText ("x");
    ASSERT_EQ (symlink (root.getChildFile ("outside.wav").getFullPathName().toRawUTF8(), track.getChildFile ("Track02.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (track.getChildFile ("Track03.wav").createDirectory());
    ASSERT_EQ (mkfifo (track.getChildFile ("Track04.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (takes.getChildFile ("Empty").createDirectory());
    takes.getChildFile ("Empty").getChildFile ("notes.txt").replaceWithText ("x");
    ASSERT_TRUE (root.getChildFile ("Elsewhere").createDirectory());
    root.getChildFile ("Elsewhere").getChildFile ("Linked01.wav").replaceWithText ("secret");
    ASSERT_EQ (symlink (root.getChildFile ("Elsewhere").getFullPathName().toRawUTF8(), takes.getChildFile ("Linked").getFullPathName().toRawUTF8()), 0);
    root.getChildFile ("takes.zip").replaceWithText ("x");

    auto a = api();
    const auto zip = a.handle (request ("GET", "/files/Track.zip"));
    EXPECT_EQ (zip.status, 200);
    EXPECT_EQ (zip.contentType, "application/zip");
    EXPECT_EQ (zip.headers["Content-Disposition"], "attachment; filename=\"Track.zip\"");
    EXPECT_EQ (zip.zipFolder, "Track");
    EXPECT_EQ (zip.zipFiles, (std::vector<juce::File> { track.getChildFile ("Track01.wav"), track.getChildFile ("Track10.wav"),
                                                        track.getChildFile ("Track1000.wav") }));
    ASSERT_EQ (zip.zipOpened.size(), 3u);
    EXPECT_EQ (zip.zipOpened[2]->name(), "Track1000.wav");

    const juce::String refused[] = {
        "/files/Empty.zip", "/files/Missing.zip", "/files/Linked.zip", "/files/..zip", "/files/...zip", "/files/.zip",
        "/files/../takes.zip", "/files/Track/../Track.zip", "/files/Track.zip/", "/files/Track.ZIP", "/files/Track.zip.zip",
        "/files/Track%2Ezip", "/files//Track.zip", "/files/" + juce::String::repeatedString ("T", 5000) + ".zip",
        "/files/" + track.getFullPathName() + ".zip",
    };
    for (const auto& path : refused)
    {
        const auto response = a.handle (request ("GET", path));
        EXPECT_EQ (response.status, 404) << path;
        EXPECT_TRUE (response.zipFiles.empty()) << path;
        EXPECT_EQ (response.file, juce::File()) << path;
    }
    EXPECT_EQ (a.handle (request ("POST", "/files/Track.zip", "{}")).status, 405);

    // The take being recorded: its files one by one, its ZIP once it has stopped.
    ASSERT_EQ (a.handle (request ("POST", "/api/record", "{\"prefix\": \"Track\"}")).status, 200);
    const auto running = a.handle (request ("GET", "/files/Track.zip"));
    EXPECT_EQ (running.status, 409);
    EXPECT_TRUE (running.zipFiles.empty());
    EXPECT_EQ (a.handle (request ("GET", "/files/Track/Track01.wav")).status, 200);
    ASSERT_EQ (a.handle (request ("POST", "/api/stop", "{}")).status, 200);
    EXPECT_EQ (a.handle (request ("GET", "/files/Track.zip")).status, 200);
}

// The takes come a page at a time, by name: a page of the size asked for (100 without one), the
// next page's address in a Link header while takes follow, none after the last; parameters it
// does not take are refused.
TEST_F (RemoteApiFixture, TheTakesAreListedByPagesWithTheNextOnesAddress)
{
    for (int i = 0; i < 250; ++i)
        control.takeNames.add ("Take" + juce::String (i).paddedLeft ('0', 3));
    auto a = api();

    const auto names = [] (const remote::HttpResponse& r)
    {
        juce::StringArray found;
        juce::var list;
        (void) juce::JSON::parse (r.body, list);
        for (const auto& take : *list.getArray())
            found.add (take["name"].toString());
        return found;
    };

    const auto first = a.handle (request ("GET", "/api/takes"));
    EXPECT_EQ (first.status, 200);
    EXPECT_EQ (names (first).size(), remote::RemoteApi::takesPerPage);
    EXPECT_EQ (first.headers["Link"], "</api/takes?after=Take099&limit=100>; rel=\"next\"");

    // Followed to the end: every take once, in order.
    juce::StringArray all;
    juce::String next = "/api/takes?limit=60";
    for (int pages = 0; next.isNotEmpty() && pages < 10; ++pages)
    {
        const auto page = a.handle (request ("GET", next));
        ASSERT_EQ (page.status, 200) << next;
        all.addArray (names (page));
        next = page.headers["Link"].fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);
    }
    EXPECT_EQ (all, control.takeNames);

    const auto last = a.handle (request ("GET", "/api/takes?after=Take240"));
    EXPECT_EQ (names (last).size(), 9);
    EXPECT_FALSE (last.headers.containsKey ("Link"));

    for (const auto* query : { "limit=0", "limit=501", "limit=-1", "limit=ten", "after=..", "after=a%2Fb", "page=2", "limit=1e3" })
        EXPECT_EQ (a.handle (request ("GET", juce::String ("/api/takes?") + query)).status, 400) << query;
}

// The token is made once, random, readable by its owner only, and read back after.
TEST_F (RemoteApiFixture, TheAccessTokenIsMadeOnceForItsOwnerOnly)
{
    const auto file = root.getChildFile ("config").getChildFile ("remote-token");
    bool made = false;
    juce::String failure;
    const auto token = remote::loadOrMakeAccessToken (file, made, failure);
    EXPECT_TRUE (made) << failure;
    EXPECT_EQ (token.length(), 64);
    EXPECT_EQ (file.getFullPathName().isNotEmpty(), true);
    struct stat info {};
    ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    const auto again = remote::loadOrMakeAccessToken (file, made, failure);
    EXPECT_FALSE (made);
    EXPECT_EQ (again, token);

    const auto other = remote::loadOrMakeAccessToken (root.getChildFile ("other-token"), made, failure);
    EXPECT_NE (other, token);

    file.replaceWithText ("not a token");
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (remote::loadOrMakeAccessToken (file, made, failure).isEmpty());
    EXPECT_TRUE (failure.contains ("does not hold an access token")) << failure;
}

// An existing token file is used only when it is a plain file of the user running serve that no
// one else may read or change; otherwise it is refused with how to mend it, and the token in it
// is not used. A new token (--new-token) replaces whatever was there, owner-only.
TEST_F (RemoteApiFixture, ATokenFileOthersCanReachIsRefusedWithHowToMendIt)
{
    const juce::String token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const bool root_ = geteuid() == 0;   // giving a file to another user needs root
    struct Case
    {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* says;   // part of the reason, or nullptr: the token is read
    };
    const Case cases[] = {
        { "owner-only", 0600, false, nullptr },
        { "read-only for its owner", 0400, false, nullptr },
        { "readable by all", 0644, false, "may be read or changed by others (mode 0644): make it owner-only (chmod 600" },
        { "readable by the group", 0640, false, "(mode 0640)" },
        { "writable by others", 0602, false, "(mode 0602)" },
        { "executable by the group", 0610, false, "(mode 0610)" },
        { "another user's", 0600, true, "belongs to nobody, not to" },
    };

    for (const auto& c : cases)
    {
        if (c.otherOwner && ! root_)
            continue;
        const auto file = root.getChildFile (c.name).getChildFile ("remote-token");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (token + "\n"));
        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
        if (c.otherOwner)
        {
            ASSERT_EQ (chown (file.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }

        bool made = true;
        juce::String failure;
        const auto read = remote::loadOrMakeAccessToken (file, made, failure);
        EXPECT_FALSE (made) << c.name;
        if (c.says == nullptr)
        {
            EXPECT_EQ (read, token) << c.name << ": " << failure;
            continue;
        }
        EXPECT_TRUE (read.isEmpty()) << c.name;
        EXPECT_TRUE (failure.contains (c.says)) << c.name << ": " << failure;
        EXPECT_TRUE (failure.contains ("serve --new-token")) << c.name << ": " << failure;
        EXPECT_EQ (file.loadFileAsString().trim(), token) << c.name;   // refused, not changed

        // Mended by a new token: a different one, in a file of the user's own, owner-only.
        const auto renewed = remote::makeNewAccessToken (file, failure);
        ASSERT_EQ (renewed.length(), 64) << c.name << ": " << failure;
        EXPECT_NE (renewed, token);
        struct stat info {};
        ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ (info.st_uid, geteuid()) << c.name;
        EXPECT_EQ (remote::loadOrMakeAccessToken (file, made, failure), renewed) << c.name << ": " << failure;
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.name;
    }

    // Not a plain file: a link to a token elsewhere, a folder.
    const auto elsewhere = root.getChildFile ("elsewhere");
    elsewhere.replaceWithText (token);
    ASSERT_EQ (chmod (elsewhere.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linked = root.getChildFile ("linked");
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    const auto folder = root.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& [file, says] : { std::pair<juce::File, const char*> { linked, "is a symbolic link" }, { folder, "is not a plain file" } })
    {
        bool made = true;
        juce::String failure;
        EXPECT_TRUE (remote::loadOrMakeAccessToken (file, made, failure).isEmpty()) << says;
        EXPECT_FALSE (made);
        EXPECT_TRUE (failure.contains (says)) << failure;
    }
}

// Through the API on the real recorder, each take is known by its number: Record answers with it,
// the status shows it, Stop answers with it and with how each file ended, and a Record meeting a
// running take names it.
TEST_F (RemoteApiFixture, EachTakeIsKnownByItsNumberInEveryAnswer)
{
    EngineRig rig;
    rig.recordInto (takes);
    remote::ServeSettings settings;
    settings.deviceName = "Test - Eight";
    settings.folder = takes;
    settings.ticked = { 0, 1 };
    remote::RecorderControl recorder (rig.recorder, *rig.device, settings);
    remote::RemoteApi a (recorder, {}, { { "/", "text/html", page, (int) sizeof (page) - 1 } });

    // Each request on a thread of its own, as the web server's workers; the test thread runs the
    // message loop and the device meanwhile.
    const auto call = [&] (const juce::String& method, const juce::String& path, const juce::String& body = {})
    {
        auto pending = std::async (std::launch::async, [&a, r = request (method, path, body)] { return a.handle (r); });
        for (int i = 0; i < 2000 && pending.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready; ++i)
        {
            rig.pumpTone (480);
            runMessagesFor (2);
        }
        const auto response = pending.get();
        return std::pair<int, juce::var> { response.status, juce::JSON::parse (response.body) };
    };
    const auto status = [&]
    {
        runMessagesFor (60);   // the status is made afresh once per refresh of the meters
        return call ("GET", "/api/status").second;
    };

    EXPECT_EQ ((juce::int64) status()["takeNumber"], 0);

    juce::int64 last = 0;
    for (const auto* prefix : { "One", "Two", "One" })
    {
        SCOPED_TRACE (prefix);
        const auto [started, take] = call ("POST", "/api/record", "{\"prefix\": \"" + juce::String (prefix) + "\", \"overwrite\": true}");
        ASSERT_EQ (started, 200) << juce::JSON::toString (take);
        const auto number = (juce::int64) take["number"];
        EXPECT_GT (number, last);
        EXPECT_EQ (take["take"].toString(), prefix);

        const auto shown = status();
        EXPECT_TRUE ((bool) shown["recording"]);
        EXPECT_EQ ((juce::int64) shown["takeNumber"], number);
        EXPECT_EQ (shown["take"].toString(), prefix);

        const auto [refused, running] = call ("POST", "/api/record", "{\"prefix\": \"Other\"}");
        EXPECT_EQ (refused, 409);
        EXPECT_EQ ((juce::int64) running["number"], number);
        EXPECT_EQ (running["take"].toString(), prefix);

        const auto [stopped, closed] = call ("POST", "/api/stop", "{}");
        ASSERT_EQ (stopped, 200) << juce::JSON::toString (closed);
        EXPECT_EQ ((juce::int64) closed["number"], number);
        EXPECT_EQ (closed["take"].toString(), prefix);
        EXPECT_EQ (closed["files"].size(), 2);
        EXPECT_FALSE ((bool) closed["cutShort"]);

        const auto after = status();
        EXPECT_FALSE ((bool) after["recording"]);
        EXPECT_FALSE ((bool) after["closing"]);
        EXPECT_EQ ((juce::int64) after["takeNumber"], number);
        EXPECT_EQ ((juce::int64) after["closed"]["number"], number);
        last = number;
    }

    EXPECT_EQ (call ("POST", "/api/stop", "{}").first, 409);
}

// Each request the manual page lists is one the API answers, with the method the page gives it,
// and the other method is refused with 405.
TEST_F (RemoteApiFixture, EveryRequestTheManualListsIsAnsweredWithItsMethod)
{
    auto a = api();
    for (const auto& listed : cli::serveRequests())
    {
        const auto path = juce::String (listed.path).replace ("TAKE.zip", "Track.zip").replace ("TAKE/FILE", "Track/Track01.wav");
        const juce::String example (listed.example);
        const bool post = juce::String (listed.method) == "POST";
        ASSERT_TRUE (post || juce::String (listed.method) == "GET") << listed.method;

        const auto answered = a.handle (request (listed.method, path + (example.startsWith ("?") ? "?limit=5" : ""), post ? example : juce::String()));
        EXPECT_NE (answered.status, 404) << path << " " << answered.body;
        EXPECT_NE (answered.status, 405) << path << " " << answered.body;
        EXPECT_LT (answered.status, 500) << path << " " << answered.body;

        const auto refused = a.handle (request (post ? "GET" : "POST", path, post ? juce::String() : "{}"));
        EXPECT_EQ (refused.status, 405) << path << " " << refused.body;
    }
}
