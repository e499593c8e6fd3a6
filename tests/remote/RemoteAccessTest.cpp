#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "remote/AccessToken.h"
#include "remote/RemoteApi.h"
#include "support/RemoteApiFixture.h"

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
