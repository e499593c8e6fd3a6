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

// Record and stop from other threads: the take runs on the message thread, the stop's answer
// comes once the files are closed (with their lengths, which are the files'), the figures are
// read alongside, the same prefix again is refused with the files unless overwrite is asked.
TEST (RecorderControl, TakesStartAndStopFromOtherThreadsAndStopAnswersWithTheClosedFiles)
{
    EngineRig rig;
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));

    auto started = onWorker ([&] { return control.record ("Remote", { 2, 5 }, false); });
    const auto start = waitWhilePumping (rig, started);
    ASSERT_EQ (start.status, 200) << juce::JSON::toString (start.body);
    EXPECT_EQ (juce::JSON::toString (start.body["files"], true), "[\"Remote02.wav\", \"Remote05.wav\"]");

    std::atomic<bool> reading { true };
    auto reader = onWorker ([&]
    {
        int seen = 0;
        while (reading.load())
        {
            const auto status = control.status();
            seen += (bool) status["recording"] ? 1 : 0;
            juce::Thread::sleep (5);
        }
        return seen;
    });

    for (int i = 0; i < 20; ++i)
    {
        rig.pumpTone (4800);
        runMessagesFor (5);
    }

    auto again = onWorker ([&] { return control.record ("Other", {}, false); });
    EXPECT_EQ (waitWhilePumping (rig, again).status, 409);

    auto stopped = onWorker ([&] { return control.stop(); });
    const auto stop = waitWhilePumping (rig, stopped);
    reading.store (false);
    EXPECT_GT (reader.get(), 0);
    ASSERT_EQ (stop.status, 200) << juce::JSON::toString (stop.body);

    const auto* files = stop.body["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 2);
    for (const auto& file : *files)
    {
        const auto wav = WavFile::read (rig.destination.getChildFile ("Remote").getChildFile (file["name"].toString()));
        EXPECT_EQ ((juce::int64) file["samples"], (juce::int64) wav.samples.size());
        EXPECT_GE (wav.samples.size(), 96000u);
        EXPECT_FALSE ((bool) file["cutShort"]);
    }

    auto same = onWorker ([&] { return control.record ("Remote", { 2 }, false); });
    const auto refused = waitWhilePumping (rig, same);
    EXPECT_EQ (refused.status, 409);
    EXPECT_EQ (juce::JSON::toString (refused.body["files"], true), "[\"Remote02.wav\"]");

    auto replaced = onWorker ([&] { return control.record ("Remote", { 2 }, true); });
    EXPECT_EQ (waitWhilePumping (rig, replaced).status, 200);
    auto stoppedAgain = onWorker ([&] { return control.stop(); });
    EXPECT_EQ (waitWhilePumping (rig, stoppedAgain).status, 200);

    auto nothing = onWorker ([&] { return control.stop(); });
    EXPECT_EQ (waitWhilePumping (rig, nothing).status, 409);
}

// A take that cannot start on all its files is refused with the reason, and nothing runs: a
// folder that cannot be made with the system's word, files that cannot be made by name.
TEST (RecorderControl, ATakeWhoseFolderOrFilesCantBeMadeIsRefusedWithTheReason)
{
    EngineRig rig;
    const auto regular = rig.destination.getChildFile ("plain");
    ASSERT_TRUE (regular.replaceWithText ("not a folder"));
    rig.destination.getChildFile ("Blocked").getChildFile ("Blocked02.wav").getChildFile ("keep").create();

    struct Case
    {
        juce::File folder;
        const char* prefix;
        juce::String error;
        const char* files;
    };
    const Case cases[] = {
        { regular, "Take", "the folder " + regular.getChildFile ("Take").getFullPathName() + " could not be made (Not a directory)", "[]" },
        { rig.destination, "Blocked", "some of the take's files could not be made", "[\"Blocked02.wav\"]" },
    };

    for (const auto& c : cases)
    {
        auto settings = settingsFor (rig);
        settings.folder = c.folder;
        remote::RecorderControl control (rig.recorder, *rig.device, settings);

        auto started = onWorker ([&] { return control.record (c.prefix, { 1, 2, 3 }, true); });
        const auto answer = waitWhilePumping (rig, started);
        EXPECT_EQ (answer.status, 500) << c.prefix;
        EXPECT_EQ (answer.body["error"].toString(), c.error);
        EXPECT_EQ (juce::JSON::toString (answer.body["files"], true), c.files);
        EXPECT_FALSE (rig.recorder.isRecording());
        EXPECT_TRUE (rig.recorder.waitUntilClosed (10000));
        EXPECT_FALSE ((bool) freshStatus (control)["recording"]);
    }
    EXPECT_EQ (regular.loadFileAsString(), "not a folder");
}

// The hold switch is the recorder's: while it is on, no request starts or stops a take or changes
// the channels or their names, whichever page or client sends it, and every status says so.
// Names go to the status and to the keeper at once, and are refused during a take and for a
// channel past the device.
TEST (RecorderControl, TheLockRefusesEveryChangeUntilOffAndNamesAreKeptAndShown)
{
    EngineRig rig;
    std::vector<std::vector<juce::String>> saved;
    auto settings = settingsFor (rig);
    settings.trackNames = { "Kick", "", "Snare" };
    settings.saveTrackNames = [&] (const std::vector<juce::String>& names) { saved.push_back (names); };
    remote::RecorderControl control (rig.recorder, *rig.device, settings);

    const auto namesShown = [&]
    {
        juce::StringArray names;
        for (const auto& c : *control.status()["channels"].getArray())
            names.add (c["trackName"].toString());
        return names.joinIntoString ("|");
    };
    EXPECT_EQ (namesShown(), "Kick||Snare|||||");
    EXPECT_FALSE ((bool) control.status()["locked"]);

    const auto call = [&] (auto job) { auto pending = onWorker (job); return waitWhilePumping (rig, pending); };

    EXPECT_EQ (call ([&] { return control.setLocked (true); }).status, 200);
    EXPECT_TRUE ((bool) control.status()["locked"]);   // at once, not at the next refresh
    using Job = std::function<remote::RemoteControl::Answer()>;
    const std::pair<const char*, Job> refused[] = {
        { "record", [&] { return control.record ("Locked", {}, false); } },
        { "stop", [&] { return control.stop(); } },
        { "select", [&] { return control.select ({ 1 }); } },
        { "name", [&] { return control.name ({ { 1, "Bass" } }); } },
    };
    for (const auto& [what, job] : refused)
    {
        const auto answer = call (job);
        EXPECT_EQ (answer.status, 409) << what;
        EXPECT_TRUE (answer.body["error"].toString().contains ("locked")) << what << ": " << juce::JSON::toString (answer.body);
    }
    EXPECT_FALSE (rig.destination.getChildFile ("Locked").exists());
    EXPECT_EQ (rig.recorder.getRunningTake(), 0u);
    EXPECT_EQ (namesShown(), "Kick||Snare|||||");
    EXPECT_TRUE (saved.empty());

    // Unlocked: names change (the others keep theirs), and a take runs; the lock then refuses its
    // Stop, and once off again the Stop goes through.
    EXPECT_EQ (call ([&] { return control.setLocked (false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.name ({ { 1, "Bass" }, { 8, "Room" }, { 3, "" } }); }).status, 200);
    EXPECT_EQ (namesShown(), "Bass|||||||Room");
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (juce::StringArray (saved[0].data(), (int) saved[0].size()).joinIntoString ("|"), "Bass|||||||Room");
    EXPECT_EQ (call ([&] { return control.name ({ { 9, "Past" } }); }).status, 400);

    ASSERT_EQ (call ([&] { return control.record ("Named", { 1, 2 }, false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.name ({ { 2, "Late" } }); }).status, 409);
    EXPECT_EQ (call ([&] { return control.setLocked (true); }).status, 200);
    EXPECT_EQ (call ([&] { return control.stop(); }).status, 409);
    EXPECT_NE (rig.recorder.getRunningTake(), 0u);
    EXPECT_EQ (call ([&] { return control.setLocked (false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.stop(); }).status, 200);
    EXPECT_EQ (saved.size(), 1u);
}

// Stop and then Record at once, each from a thread of its own (two pages, or a script), while
// the device delivers blocks from its own thread, round after round: the Record either comes
// before the Stop and is refused as a take is running, or it starts a take of its own number
// once the stopped take's files are closed (also under the same name, whose files it replaces).
// Either way the status, the next Stop and the next Record follow the engine's take: a take that
// runs is always the one the status shows, and Stop stops it with every file whole.
TEST (RecorderControl, ARecordRightAfterAStopStartsATakeThatTheStatusAndTheNextStopFollow)
{
    EngineRig rig;
    auto settings = settingsFor (rig);
    settings.ticked = { 0, 1 };
    remote::RecorderControl control (rig.recorder, *rig.device, settings);
    DeviceThread deviceThread ([&rig] { rig.pumpTone (512); });   // about twice as fast as real time

    using Answer = remote::RemoteControl::Answer;
    const auto startTake = [&] (const juce::String& prefix)
    {
        auto pending = onWorker ([&control, prefix] { return control.record (prefix, {}, true); });
        return waitForAnswer (pending);
    };

    auto first = startTake ("Race");
    ASSERT_EQ (first.status, 200) << juce::JSON::toString (first.body);
    auto running = (juce::int64) first.body["number"];
    ASSERT_GT (running, 0);

    constexpr int rounds = 200;
    int startedAfterStop = 0, refusedBeforeStop = 0;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // Every third round the same name again: its files are replaced while the stopped take's
        // close (the Record waits for them).
        const juce::String prefix = round % 3 == 0 ? juce::String ("Race") : "Race" + juce::String (round % 3);

        // Both calls queue for the message thread while it is busy here, the Stop first (most
        // rounds), or in whichever order their threads get there.
        auto stopped = onWorker ([&control] { return control.stop(); });
        if (round % 2 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        auto started = onWorker ([&control, prefix] { return control.record (prefix, {}, true); });
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        const Answer stop = waitForAnswer (stopped);
        const Answer record = waitForAnswer (started);

        ASSERT_EQ (stop.status, 200) << juce::JSON::toString (stop.body);
        EXPECT_EQ ((juce::int64) stop.body["number"], running) << juce::JSON::toString (stop.body);
        EXPECT_FALSE ((bool) stop.body["cutShort"]) << juce::JSON::toString (stop.body);

        if (record.status == 200)
        {
            ++startedAfterStop;
            const auto number = (juce::int64) record.body["number"];
            EXPECT_GT (number, running);
            EXPECT_EQ (record.body["take"].toString(), prefix);
            running = number;
        }
        else
        {
            // It came first: the take it met was running, and is the one the Stop stopped.
            ASSERT_EQ (record.status, 409) << juce::JSON::toString (record.body);
            EXPECT_EQ (record.body["error"].toString(), "a take is running");
            EXPECT_EQ ((juce::int64) record.body["number"], running);
            ++refusedBeforeStop;
            running = 0;
        }

        const auto status = freshStatus (control);
        ASSERT_EQ ((bool) status["recording"], running != 0) << juce::JSON::toString (status);
        if (running != 0)
        {
            EXPECT_EQ ((juce::int64) status["takeNumber"], running);
            EXPECT_EQ (status["take"].toString(), prefix);
            EXPECT_FALSE ((bool) status["closing"]);

            // A Record now meets the running take, and says which.
            auto again = onWorker ([&control] { return control.record ("Other", {}, true); });
            const auto refused = waitForAnswer (again);
            EXPECT_EQ (refused.status, 409);
            EXPECT_EQ ((juce::int64) refused.body["number"], running);
        }
        else
        {
            auto next = startTake (prefix);
            ASSERT_EQ (next.status, 200) << juce::JSON::toString (next.body);
            running = (juce::int64) next.body["number"];
        }
    }

    auto last = onWorker ([&control] { return control.stop(); });
    const auto stop = waitForAnswer (last);
    ASSERT_EQ (stop.status, 200);
    EXPECT_EQ ((juce::int64) stop.body["number"], running);
    auto none = onWorker ([&control] { return control.stop(); });
    EXPECT_EQ (waitForAnswer (none).status, 409);
    EXPECT_FALSE ((bool) freshStatus (control)["recording"]);

    // Most rounds start the next take while the last one's files close.
    std::cout << "rounds: " << rounds << ", started after the stop: " << startedAfterStop
              << ", came before it: " << refusedBeforeStop << "\n";
    EXPECT_GT (startedAfterStop, rounds / 2);

    // Every take's files are whole: a valid header over all the audio they hold.
    for (const auto* name : { "Race", "Race1", "Race2" })
        for (const auto* file : { "01", "02" })
        {
            const auto wav = WavFile::read (rig.destination.getChildFile (name).getChildFile (juce::String (name) + file + ".wav"));
            EXPECT_TRUE (wav.valid) << name << file;
            EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size()) << name << file;
        }
}

// A Record that comes while the stopped take's files can't close (the disk has stopped answering)
// waits no longer than it is allowed, and is refused saying why; once they are closed it starts.
TEST (RecorderControl, ARecordWhileTheFilesCantCloseIsRefusedWithTheReasonAfterItsWait)
{
    LoopDisk disk;
    if (! disk.mounted)
        GTEST_SKIP() << "no loop device here (not root?): the stalled-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (disk.folder);
    auto settings = settingsFor (rig);
    settings.closingWaitMs = 300;
    remote::RecorderControl control (rig.recorder, *rig.device, settings);

    auto started = onWorker ([&] { return control.record ("Held", { 1, 2 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, started).status, 200);
    rig.pumpTone (48000);
    runMessagesFor (100);

    std::future<remote::RemoteControl::Answer> stopped;
    {
        LoopDisk::Frozen frozen (disk);
        ASSERT_TRUE (frozen.ok);
        stopped = onWorker ([&] { return control.stop(); });
        ASSERT_TRUE (runMessagesUntil ([&] { return (bool) freshStatus (control)["closing"]; }, 5000));

        // Its ZIP is not served while its files close: their headers would claim less audio than
        // the entries hold.
        remote::RemoteApi api (control, {}, {});
        remote::HttpRequest zip;
        zip.method = "GET";
        zip.path = "/files/Held.zip";
        zip.host = "127.0.0.1:8765";
        const auto refusedZip = api.handle (zip);
        EXPECT_EQ (refusedZip.status, 409) << refusedZip.body;
        EXPECT_TRUE (refusedZip.zipFiles.empty());

        const auto before = juce::Time::getMillisecondCounter();
        auto refused = onWorker ([&] { return control.record ("Next", { 1 }, false); });
        const auto refusal = waitForAnswer (refused);
        EXPECT_EQ (refusal.status, 409) << juce::JSON::toString (refusal.body);
        EXPECT_TRUE (refusal.body["error"].toString().contains ("still closing")) << juce::JSON::toString (refusal.body);
        EXPECT_GE (juce::Time::getMillisecondCounter() - before, 300u);
        EXPECT_FALSE (disk.folder.getChildFile ("Next").exists());
    }

    const auto stop = waitForAnswer (stopped);
    EXPECT_EQ (stop.status, 200) << juce::JSON::toString (stop.body);
    auto next = onWorker ([&] { return control.record ("Next", { 1 }, false); });
    const auto start = waitWhilePumping (rig, next);
    EXPECT_EQ (start.status, 200) << juce::JSON::toString (start.body);
    EXPECT_GT ((juce::int64) start.body["number"], (juce::int64) stop.body["number"]);
    auto last = onWorker ([&] { return control.stop(); });
    EXPECT_EQ (waitWhilePumping (rig, last).status, 200);
}

// The pre-roll is set between takes (not during one, nor while locked), kept and shown; the next
// take begins with it, and one started before the device has delivered that much says so.
TEST (RecorderControl, ThePreRollChangesBetweenTakesIsKeptShownAndTold)
{
    EngineRig rig;
    std::vector<double> saved;
    auto settings = settingsFor (rig);
    settings.savePreRoll = [&] (double seconds) { saved.push_back (seconds); };
    remote::RecorderControl control (rig.recorder, *rig.device, settings);
    const auto call = [&] (auto job) { auto pending = onWorker (job); return waitWhilePumping (rig, pending); };

    EXPECT_EQ ((double) freshStatus (control)["preRoll"], 0.0);
    EXPECT_EQ ((double) freshStatus (control)["preRollMax"], 30.0);
    EXPECT_EQ (call ([&] { return control.setPreRoll (1.0); }).status, 200);
    EXPECT_EQ ((double) freshStatus (control)["preRoll"], 1.0);
    EXPECT_EQ (saved, std::vector<double> { 1.0 });

    // Started at once: the device has delivered less than the pre-roll since it was set.
    ASSERT_EQ (call ([&] { return control.record ("Early", { 1 }, false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setPreRoll (2.0); }).status, 409);
    rig.pumpTone (4800);
    runMessagesFor (50);
    const auto events = freshStatus (control)["events"];
    ASSERT_NE (events.getArray(), nullptr);
    ASSERT_FALSE (events.getArray()->isEmpty());
    EXPECT_EQ (events[0]["kind"].toString(), "preRollShort");
    EXPECT_TRUE (events[0]["text"].toString().contains ("the pre-roll holds only")) << events[0]["text"].toString();
    EXPECT_EQ (call ([&] { return control.stop(); }).status, 200);

    // A second later the whole pre-roll is there: the next take begins with all of it.
    rig.pumpTone (48000);
    ASSERT_EQ (call ([&] { return control.record ("Full", { 1 }, false); }).status, 200);
    rig.pumpTone (4800);
    const auto stopped = call ([&] { return control.stop(); });
    ASSERT_EQ (stopped.status, 200);
    const auto wav = WavFile::read (rig.destination.getChildFile ("Full").getChildFile ("Full01.wav"));
    EXPECT_GE (wav.numFrames(), 48000 + 4800);
    EXPECT_TRUE (freshStatus (control)["events"].getArray() == nullptr || freshStatus (control)["events"].getArray()->isEmpty());

    EXPECT_EQ (call ([&] { return control.setLocked (true); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setPreRoll (0.0); }).status, 409);
    EXPECT_EQ (call ([&] { return control.setLocked (false); }).status, 200);
    EXPECT_EQ (call ([&] { return control.setPreRoll (0.0); }).status, 200);
    EXPECT_EQ (saved, (std::vector<double> { 1.0, 0.0 }));
    EXPECT_EQ (rig.recorder.getPreRollBytes(), 0);
}
