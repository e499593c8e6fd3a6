#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

#include "present/RefreshRates.h"
#include "remote/RecorderControl.h"
#include "remote/RemoteApi.h"
#include "support/ControlRig.h"
#include "support/DeviceThread.h"
#include "support/EngineRig.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

using namespace controlrig;

// The takes' list, one row a take: its start (the first file's Broadcast Wave start), its longest
// file's length, the sum of its files' sizes and its ZIP. The files of the take that runs have the
// recorder's length; those of the same name it does not record keep the length their header says.
TEST (RecorderControl, TheTakesListTellsEachTakesStartLengthSizeAndZip)
{
    EngineRig rig;
    auto settings = settingsFor (rig);
    settings.broadcastWave = true;
    remote::RecorderControl control (rig.recorder, *rig.device, settings);
    const auto listed = [&control] (const juce::String& name)
    {
        const auto list = control.takes();
        for (const auto& take : *list.getArray())
            if (take["name"].toString() == name)
                return take;
        return juce::var();
    };

    const auto before = std::time (nullptr);
    auto started = onWorker ([&] { return control.record ("Rows", { 1, 2, 3 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, started).status, 200);
    rig.pumpTone (48000);
    auto stopped = onWorker ([&] { return control.stop(); });
    ASSERT_EQ (waitWhilePumping (rig, stopped).status, 200);
    const auto after = std::time (nullptr);

    const auto first = listed ("Rows");
    ASSERT_EQ (first["files"].size(), 3) << juce::JSON::toString (control.takes());
    const auto firstSamples = (juce::int64) first["files"][0]["samples"];
    EXPECT_GE (firstSamples, 48000);
    juce::int64 bytes = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto file = rig.destination.getChildFile ("Rows").getChildFile (first["files"][i]["name"].toString());
        EXPECT_EQ ((juce::int64) first["files"][i]["bytes"], file.getSize()) << i;
        EXPECT_EQ ((juce::int64) first["files"][i]["samples"], (juce::int64) WavFile::read (file).samples.size()) << i;
        bytes += file.getSize();
    }
    EXPECT_EQ ((juce::int64) first["bytes"], bytes);
    EXPECT_DOUBLE_EQ ((double) first["seconds"], (double) firstSamples / 48000.0);
    EXPECT_EQ (first["zip"].toString(), "/files/Rows.zip");
    // The local time the take started at, to the second (the device's clock may run a little
    // apart from the system's).
    const auto start = first["start"].toString();
    std::tm local {};
    ASSERT_EQ (std::sscanf (start.toRawUTF8(), "%4d-%2d-%2d %2d:%2d:%2d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                            &local.tm_hour, &local.tm_min, &local.tm_sec), 6) << start;
    ASSERT_EQ (start.length(), 19) << start;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    const auto startedAt = std::mktime (&local);
    EXPECT_TRUE (startedAt >= before - 5 && startedAt <= after + 1) << start;

    // Again under the same name, on the first channel only, longer: its file has the recorder's
    // length as it goes, the two others theirs.
    auto again = onWorker ([&] { return control.record ("Rows", { 1 }, true); });
    ASSERT_EQ (waitWhilePumping (rig, again).status, 200);
    rig.pumpTone (96000);
    const auto running = listed ("Rows");
    ASSERT_EQ (running["files"].size(), 3) << juce::JSON::toString (running);
    EXPECT_EQ ((juce::int64) running["files"][0]["samples"], rig.recorder.getSamplesRecorded());
    EXPECT_GE ((juce::int64) running["files"][0]["samples"], 96000);
    EXPECT_EQ ((juce::int64) running["files"][1]["samples"], firstSamples);
    EXPECT_EQ ((juce::int64) running["files"][2]["samples"], firstSamples);
    EXPECT_DOUBLE_EQ ((double) running["seconds"], (double) rig.recorder.getSamplesRecorded() / 48000.0);

    auto stoppedAgain = onWorker ([&] { return control.stop(); });
    ASSERT_EQ (waitWhilePumping (rig, stoppedAgain).status, 200);
    const auto closed = listed ("Rows");
    const auto file = rig.destination.getChildFile ("Rows").getChildFile ("Rows01.wav");
    EXPECT_EQ ((juce::int64) closed["files"][0]["samples"], (juce::int64) WavFile::read (file).samples.size());
    EXPECT_EQ ((juce::int64) closed["files"][0]["bytes"], file.getSize());

    // A take removed is gone from the list.
    ASSERT_TRUE (rig.destination.getChildFile ("Rows").deleteRecursively());
    EXPECT_TRUE (listed ("Rows").isVoid());
}

// The takes a page at a time, by name: a page holds takes with files only (a folder without any
// take file is passed over), `more` says whether names follow, and the pages
// together hold each take once.
TEST (RecorderControl, TheTakesComeAPageAtATimeByName)
{
    EngineRig rig;
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));
    for (const auto* name : { "Echo", "Alpha", "Delta", "Bravo", "Foxtrot" })
    {
        const auto folder = rig.destination.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + "01.wav").replaceWithText ("RIFF"));
    }
    ASSERT_TRUE (rig.destination.getChildFile ("Charlie").createDirectory());   // no files
    ASSERT_TRUE (rig.destination.getChildFile ("Charlie").getChildFile ("notes.txt").replaceWithText ("x"));

    const auto names = [] (const juce::var& list)
    {
        juce::StringArray found;
        for (const auto& take : *list.getArray())
            found.add (take["name"].toString());
        return found;
    };

    bool more = false;
    EXPECT_EQ (names (control.takes ({}, 2, more)), (juce::StringArray { "Alpha", "Bravo" }));
    EXPECT_TRUE (more);
    EXPECT_EQ (names (control.takes ("Bravo", 2, more)), (juce::StringArray { "Delta", "Echo" }));   // Charlie passed over
    EXPECT_TRUE (more);
    EXPECT_EQ (names (control.takes ("Echo", 2, more)), (juce::StringArray { "Foxtrot" }));
    EXPECT_FALSE (more);
    EXPECT_EQ (names (control.takes ("Foxtrot", 2, more)), juce::StringArray());
    EXPECT_FALSE (more);
    EXPECT_EQ (names (control.takes()), (juce::StringArray { "Alpha", "Bravo", "Delta", "Echo", "Foxtrot" }));
}

// serve --numbered: a Record with no prefix of its own takes the recorder's, with the next number
// after the highest in the folder (past 999 too); one with a prefix takes that one's next, and the
// recorder's prefix becomes it. The status names the next take before Record; the takes list
// gives each take's number and a prefix's takes by it, a page at a time.
TEST (RecorderControl, NumberedTakesTakeTheNextNumberTheStatusNamesItAndTheListOrdersByIt)
{
    EngineRig rig;
    auto settings = settingsFor (rig);
    settings.numbered = true;
    settings.prefix = "Gig";
    for (const auto* name : { "Gig-999", "Gig-998", "Gig" })
    {
        const auto folder = rig.destination.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (engine::parseNumberedTakeName (name) ? juce::String (name) + "_01.wav" : "Gig01.wav").replaceWithText ("RIFF"));
    }
    remote::RecorderControl control (rig.recorder, *rig.device, settings);
    auto status = freshStatus (control);
    EXPECT_EQ (status["numbering"], juce::var (true));
    EXPECT_EQ (status["nextTake"].toString(), "Gig-1000");

    struct Step
    {
        const char* prefix;
        bool overwrite;
        const char* take;
        int number;
        const char* next;
    };
    const Step steps[] = {
        { "", false, "Gig-1000", 1000, "Gig-1001" },
        { "Solo", true, "Solo-001", 1, "Solo-002" },   // overwrite asked: nothing to replace
        { "", false, "Solo-002", 2, "Solo-003" },      // the recorder's prefix is the last take's
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.take);
        auto started = onWorker ([&] { return control.record (s.prefix, { 1 }, s.overwrite); });
        const auto start = waitWhilePumping (rig, started);
        ASSERT_EQ (start.status, 200) << juce::JSON::toString (start.body);
        EXPECT_EQ (start.body["take"].toString(), s.take);
        EXPECT_EQ ((int) start.body["numberInFolder"], s.number);
        EXPECT_EQ (juce::JSON::toString (start.body["files"], true), "[\"" + juce::String (s.take) + "_01.wav\"]");
        rig.pumpTone (4800);
        auto stopped = onWorker ([&] { return control.stop(); });
        ASSERT_EQ (waitWhilePumping (rig, stopped).status, 200);
        EXPECT_EQ (freshStatus (control)["nextTake"].toString(), s.next);
    }
    EXPECT_EQ (rig.destination.getChildFile ("Gig-999/Gig-999_01.wav").loadFileAsString(), "RIFF");

    const auto listed = [] (const juce::var& list)
    {
        juce::StringArray found;
        for (const auto& take : *list.getArray())
            found.add (take["name"].toString() + (take.hasProperty ("numberInFolder") ? " " + take["numberInFolder"].toString() : juce::String()));
        return found;
    };
    EXPECT_EQ (listed (control.takes()), (juce::StringArray { "Gig", "Gig-998 998", "Gig-999 999", "Gig-1000 1000", "Solo-001 1", "Solo-002 2" }));
    bool more = false;
    EXPECT_EQ (listed (control.takes ("Gig-999", 2, more)), (juce::StringArray { "Gig-1000 1000", "Solo-001 1" }));
    EXPECT_TRUE (more);
}

// Without numbering, a Record with no prefix of its own takes the recorder's, named as the window
// names takes; the status's next take is that name.
TEST (RecorderControl, ARecordWithoutAPrefixTakesTheRecordersOwn)
{
    EngineRig rig;
    auto settings = settingsFor (rig);
    settings.prefix = "Desk";
    remote::RecorderControl control (rig.recorder, *rig.device, settings);
    const auto status = freshStatus (control);
    EXPECT_EQ (status["numbering"], juce::var (false));
    EXPECT_EQ (status["nextTake"].toString(), "Desk");

    auto started = onWorker ([&] { return control.record ({}, { 1, 2 }, false); });
    const auto start = waitWhilePumping (rig, started);
    ASSERT_EQ (start.status, 200) << juce::JSON::toString (start.body);
    EXPECT_EQ (start.body["take"].toString(), "Desk");
    EXPECT_FALSE (start.body.hasProperty ("numberInFolder"));
    EXPECT_EQ (juce::JSON::toString (start.body["files"], true), "[\"Desk01.wav\", \"Desk02.wav\"]");
    auto stopped = onWorker ([&] { return control.stop(); });
    EXPECT_EQ (waitWhilePumping (rig, stopped).status, 200);
}
