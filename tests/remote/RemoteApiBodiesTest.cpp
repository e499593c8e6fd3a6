/*
 * Posts bodies straight to the API's handle() and judges each answer by its status and by what
 * reached the control, whose calls the fixture keeps as text. Both tests walk a table: for each
 * row they clear that list, build a fresh API, send one request, then look for the expected call
 * after a 200 or the expected reason after a refusal. The list is shared by the whole test, so
 * clearing it first is what ties a call to its request. The second test goes on with requests
 * refused for their type, method, path or flags, and ends by asking isValidText about raw bytes.
 */
#include <gtest/gtest.h>

#include "remote/RemoteApi.h"
#include "support/RemoteApiFixture.h"

// A character past U+FFFF comes from most JSON encoders as an escaped surrogate pair: a name
// sent so is the same name as one sent as UTF-8, wherever it stands in the text and in either
// case of hex digits. Half a pair alone, or a high half before an escape that is no low half, is
// refused and changes nothing; a backslash that is itself escaped starts no escape.
TEST_F (RemoteApiFixture, EscapedSurrogatePairsAreTheCharacterTheyEncode)
{
    // Sends one body to /api/names and returns the status with a text whose meaning depends on it:
    // the calls made, joined by "|", after a 200, or the parsed "error" field otherwise. An answer
    // without that field gives an empty text, so a row that expects a reason fails instead of
    // passing unnoticed.
    const auto namedAs = [this] (const juce::String& body)
    {
        control.calls.clear();
        auto a = api();
        const auto response = a.handle (request ("POST", "/api/names", body));
        return std::pair (response.status, response.status == 200 ? control.calls.joinIntoString ("|")
                                                                  : juce::JSON::parse (response.body).getProperty ("error", {}).toString());
    };

    // The four bytes are U+1F3B8 in UTF-8. As a surrogate pair it is d83c dfb8: (0xd83c - 0xd800)
    // * 0x400 + (0xdfb8 - 0xdc00) + 0x10000 = 0x1F3B8.
    const auto guitar = juce::String (juce::CharPointer_UTF8 ("Gitarre \xf0\x9f\x8e\xb8"));
    const auto asUtf8 = namedAs ("{\"names\": {\"1\": \"" + guitar + "\"}}");
    // Asserted, not just expected, because the first two rows below take their expected text from
    // this answer.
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
        // A success must match the whole recorded call, so a stray or doubled character fails. A
        // refusal needs only to contain the reason, which leaves the rest of the message free to
        // change.
        EXPECT_TRUE (c.status == 200 ? said == c.says : said.contains (c.says)) << said;
        if (c.status != 200)
        {
            EXPECT_TRUE (control.calls.isEmpty());
        }
    }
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
        // Looked for in the raw response body, not in the parsed error, so a quote inside a reason
        // is still escaped there: the C++ text \\\"0\\\" stands for the characters \"0\".
        const char* says;   // part of the error, or of the call made
    };
    // Several rows come in pairs that mark a border. A missing prefix is taken but an empty one is
    // refused; a missing note shows as "-" but an empty one as nothing, so absent and empty must
    // stay apart. 64 accented letters pass though they take 128 bytes in UTF-8, and 65 plain ones
    // fail: the limit counts characters. 4294967320 would become a valid 24 if cut to 32 bits
    // before the check. Twenty nested lists are too deep, while 5000 brackets inside a string are
    // no nesting and fail only as a prefix.
    const Case cases[] = {
        { "/api/record", "{\"prefix\": \"Take_1\", \"channels\": [1, 3], \"overwrite\": true}", 200, "record Take_1 2 overwrite" },
        { "/api/record", "{}", 200, "record  0" },   // no prefix: the recorder's own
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
        { "/api/mark", "{}", 200, "mark " },
        { "/api/mark", "{\"label\": \"Verse 2\"}", 200, "mark Verse 2" },
        { "/api/mark", "{\"label\": 3}", 400, "must be a text" },
        { "/api/mark", "{\"label\": \"A\", \"at\": 5}", 400, "unknown field" },
        { "/api/bits", "{\"bits\": 32}", 200, "bits 32" },
        { "/api/bits", "{\"bits\": 16}", 200, "bits 16" },
        { "/api/bits", "{\"bits\": 20}", 400, "must be 16, 24 or 32" },
        { "/api/bits", "{\"bits\": 32.5}", 400, "must be 16, 24 or 32" },
        { "/api/bits", "{\"bits\": \"24\"}", 400, "must be 16, 24 or 32" },
        { "/api/bits", "{\"bits\": 4294967320}", 400, "must be 16, 24 or 32" },   // 2^32 + 24
        { "/api/bits", "{}", 400, "must be 16, 24 or 32" },
        { "/api/bits", "{\"bits\": 24, \"float\": true}", 400, "unknown field" },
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
        { "/api/notes", "{\"scene\": \"12A\", \"note\": \"a & b\", \"circled\": true}", 200, "notes  scene=12A note=a & b circled=true" },
        { "/api/notes", "{}", 200, "notes  scene=- note=- circled=-" },
        { "/api/takes/Gig_1", "{\"circled\": false}", 200, "notes Gig_1 scene=- note=- circled=false" },
        { "/api/takes/Gig_1", "{\"note\": \"\"}", 200, "notes Gig_1 scene=- note= circled=-" },
        { "/api/takes/Gig_1", "{\"circled\": \"yes\"}", 400, "true or false" },
        { "/api/takes/Gig_1", "{\"scene\": 12}", 400, "\\\"scene\\\" must be a text" },
        { "/api/notes", "{\"note\": [\"x\"]}", 400, "\\\"note\\\" must be a text" },
        { "/api/takes/Gig_1", "{\"colour\": \"red\"}", 400, "unknown field" },
        { "/api/record", "{\"channels\": " + juce::String::repeatedString ("[", 20) + juce::String::repeatedString ("]", 20) + "}", 400, "nests too deeply" },
        { "/api/record", "{\"prefix\": \"" + juce::String::repeatedString ("[", 5000) + "\"}", 400, "is not allowed" },
    };

    for (const auto& c : cases)
    {
        control.calls.clear();
        auto a = api();
        const auto response = a.handle (request ("POST", c.path, c.body));
        EXPECT_EQ (response.status, c.status) << c.path << " " << c.body;
        // A 200 is judged by the call that reached the control, not by the answer's own body; a
        // refusal by the body, since no call may have been made.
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
    // The table has the same path and body answered with 200, so the 415 can come only from the
    // content type. The copy below changes nothing but that type, to text/plain, which an HTML
    // form can also send.
    auto form = request ("POST", "/api/stop", "{}");
    form.contentType = "application/x-www-form-urlencoded";
    EXPECT_EQ (a.handle (form).status, 415);
    auto plain = form;
    plain.contentType = "text/plain";
    EXPECT_EQ (a.handle (plain).status, 415);
    // 405 means that the address exists but not for this method; the path with one part too many
    // further down gets 404 instead.
    EXPECT_EQ (a.handle (request ("GET", "/api/stop")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/lock")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/names")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/preroll")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/mark")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/bits")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/notes")).status, 405);
    EXPECT_EQ (a.handle (request ("GET", "/api/takes/Gig_1")).status, 405);
    EXPECT_EQ (a.handle (request ("POST", "/api/takes/Gig/x", "{}")).status, 404);
    EXPECT_EQ (a.handle (request ("POST", "/api/status", "{}")).status, 405);
    // The flag alone must decide: an empty body to this address gets 400 in the table, so 413
    // shows that the size is judged before the body is parsed.
    auto big = request ("POST", "/api/record");
    big.bodyTooLarge = true;
    EXPECT_EQ (a.handle (big).status, 413);
    // "{}" is a good body for this address, answered with 200 in the table, so the 400 comes from
    // the flag.
    auto garbled = request ("POST", "/api/record", "{}");
    garbled.invalidText = true;
    EXPECT_EQ (a.handle (garbled).status, 400);
    // Covers the single requests since the table together. The list was last cleared before the
    // table's final row, so that row has to stay a refused one: a row answered with 200 in its
    // place would leave its call here.
    EXPECT_TRUE (control.calls.isEmpty());

    // Only UTF-8 text without NULs becomes a string (the web server checks each part of a request).
    for (const auto& [bytes, valid] : { std::pair<std::string, bool> { "{\"prefix\": \"Take\"}", true },
                                        { "caf\xc3\xa9", true }, { "", true }, { "\xff\xfe", false }, { "caf\xc3", false },
                                        { std::string ("a\0b", 3), false } })
        EXPECT_EQ (remote::RemoteApi::isValidText (bytes.data(), bytes.size()), valid) << bytes;
}
