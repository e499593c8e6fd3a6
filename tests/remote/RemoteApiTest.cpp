#include <gtest/gtest.h>

#include <future>

#include "remote/RecorderControl.h"
#include "remote/RemoteApi.h"
#include "support/EngineRig.h"
#include "support/FixtureControl.h"
#include "support/RemoteApiFixture.h"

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
    // The record requests below name no channels, so these two decide what is recorded, and each
    // take closes with two files.
    settings.ticked = { 0, 1 };
    remote::RecorderControl recorder (rig.recorder, *rig.device, settings);
    // No token is given, so the loopback host that request() fills in is what lets these requests
    // through.
    remote::RemoteApi a (recorder, {}, { { "/", "text/html", page, (int) sizeof (page) - 1 } });

    // Each request on a thread of its own, as the web server's workers; the test thread runs the
    // message loop and the device meanwhile.
    const auto call = [&] (const juce::String& method, const juce::String& path, const juce::String& body = {})
    {
        // The launch policy matters: a deferred call would run only inside get(), on this thread,
        // and the loop would never see it ready. The request is copied into the lambda, while the
        // API is only referenced, which holds because get() waits for the thread before this
        // function returns.
        auto pending = std::async (std::launch::async, [&a, r = request (method, path, body)] { return a.handle (r); });
        // Waiting for zero milliseconds only asks whether the answer is there, so the time goes
        // into feeding the device and running messages.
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

    // Zero stands for no take so far, which is why last can start at 0 and the first take must be
    // above it.
    EXPECT_EQ ((juce::int64) status()["takeNumber"], 0);

    juce::int64 last = 0;
    // "One" comes twice, so a name cannot identify a take but its number can. The overwrite flag
    // lets the third round record over the files of the first.
    for (const auto* prefix : { "One", "Two", "One" })
    {
        SCOPED_TRACE (prefix);
        const auto [started, take] = call ("POST", "/api/record", "{\"prefix\": \"" + juce::String (prefix) + "\", \"overwrite\": true}");
        // The answer is printed on failure, as it carries the reason. Going on without a running
        // take would only fail the checks below for the wrong cause.
        ASSERT_EQ (started, 200) << juce::JSON::toString (take);
        const auto number = (juce::int64) take["number"];
        // Numbers must grow but need not be consecutive.
        EXPECT_GT (number, last);
        EXPECT_EQ (take["take"].toString(), prefix);

        const auto shown = status();
        EXPECT_TRUE ((bool) shown["recording"]);
        EXPECT_EQ ((juce::int64) shown["takeNumber"], number);
        EXPECT_EQ (shown["take"].toString(), prefix);

        // The refusal must name the running take, not the "Other" asked for. The stop below then
        // shows that the running take was left alone, as it still answers with the same number.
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

        // The number outlives the take: after Stop the status still shows it, both as the latest
        // take and under the closed one, until the next Record.
        const auto after = status();
        EXPECT_FALSE ((bool) after["recording"]);
        EXPECT_FALSE ((bool) after["closing"]);
        EXPECT_EQ ((juce::int64) after["takeNumber"], number);
        EXPECT_EQ ((juce::int64) after["closed"]["number"], number);
        last = number;
    }

    // The last round has stopped its take, so there is nothing to stop and the answer is a
    // conflict, not a repeated success.
    EXPECT_EQ (call ("POST", "/api/stop", "{}").first, 409);
}

// The report is the control's CSV, sent as a download, behind the same access as every route:
// without the token nothing is asked of the control; only GET (and HEAD) reach it.
TEST_F (RemoteApiFixture, TheReportIsTheControlsCsvBehindTheToken)
{
    control.reportText = juce::String::fromUTF8 ("take,note\r\nGig-001,\"Sc\xc3\xa8ne, \"\"one\"\"\"\r\n");
    const juce::String token = "0123456789abcdef0123456789abcdef";
    auto a = api (token);

    auto r = request ("GET", "/api/report.csv", {}, "rack:8765");
    r.authorization = "Bearer " + token;
    const auto got = a.handle (r);
    EXPECT_EQ (got.status, 200);
    EXPECT_EQ (got.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ (got.body, control.reportText);
    EXPECT_EQ (got.headers["Content-Disposition"], "attachment; filename=\"takes report.csv\"");
    EXPECT_EQ (got.headers["Cache-Control"], "no-store");
    EXPECT_EQ (control.calls, juce::StringArray ({ "report" }));

    r.cookie = juce::String (remote::RemoteApi::cookieName) + "=" + token;
    r.authorization = {};
    EXPECT_EQ (a.handle (r).status, 200);   // as the page's link sends it

    control.calls.clear();
    for (const auto& [method, authorization] : { std::pair<const char*, juce::String> { "GET", "" },
                                                 { "GET", "Bearer " + token.replace ("0", "1") },
                                                 { "POST", "Bearer " + token } })
    {
        auto refused = request (method, "/api/report.csv", "{}", "rack:8765");
        refused.authorization = authorization;
        EXPECT_EQ (a.handle (refused).status, juce::String (method) == "POST" ? 405 : 401) << method << " " << authorization;
    }
    EXPECT_TRUE (control.calls.isEmpty()) << control.calls.joinIntoString (", ");
}
