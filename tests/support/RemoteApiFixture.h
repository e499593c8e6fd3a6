#pragma once

#include <gtest/gtest.h>

#include "remote/RemoteApi.h"
#include "support/FixtureControl.h"

// The remote API's tests' fixture: a takes folder of the test's own with one take and a file
// beside it, outside the folder, removed after; the API over it with the page and its script, and
// requests as the web server hands them in.

// The page and its script, by the names the tests use.
namespace remoteApiFixture
{
    inline constexpr char page[] = "<html>the page</html>";
    inline constexpr char script[] = "// the script";
}
using namespace remoteApiFixture;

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
