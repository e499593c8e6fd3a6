#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

#include "present/RefreshRates.h"
#include "remote/RecorderControl.h"
#include "remote/RemoteApi.h"
#include "support/DeviceThread.h"
#include "support/EngineRig.h"
#include "support/TestDisks.h"
#include "support/WavFile.h"

namespace
{
    // An element of a JSON array, or nothing when there is none (the framework's [] takes it to exist).
    juce::var item (const juce::var& array, int index)
    {
        const auto* a = array.getArray();
        return a != nullptr && juce::isPositiveAndBelow (index, a->size()) ? a->getReference (index) : juce::var();
    }

    // The remote API's calls come on the web server's threads: each runs on a thread of its own
    // here while the test thread runs the message loop and the device, as the program does.
    template <typename Call>
    auto onWorker (Call call)
    {
        return std::async (std::launch::async, call);
    }

    template <typename Result>
    Result waitWhilePumping (EngineRig& rig, std::future<Result>& pending)
    {
        for (int i = 0; i < 2000 && pending.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready; ++i)
        {
            rig.pumpTone (480);
            runMessagesFor (2);
        }
        return pending.get();
    }

    // Waits for a worker's answer while the message loop runs (the device delivers on its own).
    template <typename Result>
    Result waitForAnswer (std::future<Result>& pending, int timeoutMs = 30000)
    {
        runMessagesUntil ([&] { return pending.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, timeoutMs);
        return pending.get();
    }

    // The status as it is now (it is made once per refresh of the meters and shared).
    juce::var freshStatus (remote::RecorderControl& control)
    {
        runMessagesFor (RefreshRates::metersMs + 5);
        return control.status();
    }

    remote::ServeSettings settingsFor (EngineRig& rig)
    {
        remote::ServeSettings settings;
        settings.deviceName = "Test - Eight";
        settings.folder = rig.destination;
        settings.ticked = { 0, 1, 2, 3, 4, 5, 6, 7 };
        return settings;
    }
}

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

// The page draws its meters from the status: the window's segment count and each segment's colour
// from the bottom (18 green, 4 yellow, 2 red), beside each channel's lit figure on that count.
TEST (RecorderControl, TheStatusGivesTheMetersSegmentsAndColours)
{
    EngineRig rig;
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));

    const auto status = control.status();
    const auto meter = status["meter"];
    EXPECT_EQ ((int) meter["segments"], 24) << juce::JSON::toString (meter);
    const auto* colours = meter["colours"].getArray();
    ASSERT_NE (colours, nullptr);
    ASSERT_EQ (colours->size(), 24);

    struct Case
    {
        int first, last;
        const char* colour;
    };
    const Case cases[] = {
        { 0, 17, "#008000" },
        { 18, 21, "#ffff00" },
        { 22, 23, "#ff0000" },
    };
    for (const auto& c : cases)
        for (int i = c.first; i <= c.last; ++i)
            EXPECT_EQ (colours->getReference (i).toString(), juce::String (c.colour)) << "segment " << i;

    // Full scale lights every segment of that count, silence (once the level has fallen) none.
    const auto litOnFirst = [&] { return (float) item (control.status()["channels"], 0)["segments"]; };
    rig.pumpConstant (4800, 1.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return litOnFirst() > 23.99f; }, 5000)) << litOnFirst();
    EXPECT_LE (litOnFirst(), 24.0f);
    rig.pumpConstant (96000, 0.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return litOnFirst() == 0.0f; }, 5000)) << litOnFirst();
}

// Take numbers start at 1 in each run of the service: the status names the run, the same for as
// long as it lasts and another in the next, so a page left open across a restart starts afresh.
TEST (RecorderControl, TheStatusNamesTheRunItsTakeNumbersBelongTo)
{
    EngineRig rig;
    juce::String first;
    {
        remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));
        first = control.status()["run"].toString();
        EXPECT_TRUE (first.isNotEmpty());
        EXPECT_EQ (control.status()["run"].toString(), first);
    }
    remote::RecorderControl next (rig.recorder, *rig.device, settingsFor (rig));
    EXPECT_NE (next.status()["run"].toString(), first);
}

// A take that halts by itself (the device stops) is stopped with its files closed, and the page
// is told why; a shut-down stops a running take before it lets the program end.
TEST (RecorderControl, AHaltedTakeIsClosedAndToldAndShutDownClosesARunningTake)
{
    EngineRig rig;
    rig.recorder.setDeviceLossTimeout (300);
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));

    auto started = onWorker ([&] { return control.record ("Lost", { 1 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, started).status, 200);
    rig.pumpTone (9600);
    // Closed: no take runs and the closed one's files are told (its files close after the halt).
    const auto closedFiles = [&control]
    {
        const auto s = control.status();
        const auto* files = s["closed"]["files"].getArray();
        return ! (bool) s["recording"] && files != nullptr && ! files->isEmpty();
    };
    ASSERT_TRUE (runMessagesUntil (closedFiles, 5000)) << "the halted take was not closed";
    const auto status = control.status();
    const auto* errors = status["errors"].getArray();
    ASSERT_TRUE (errors != nullptr && ! errors->isEmpty()) << juce::JSON::toString (status);
    EXPECT_TRUE (errors->getReference (0).toString().contains ("stopped delivering audio")) << juce::JSON::toString (status);
    // (The blocks pumped while the answer to record was on its way are in the take too.)
    const auto lost = WavFile::read (rig.destination.getChildFile ("Lost").getChildFile ("Lost01.wav"));
    EXPECT_GE (lost.samples.size(), 9600u);
    EXPECT_EQ ((juce::int64) lost.samples.size(), (juce::int64) item (status["closed"]["files"], 0)["samples"]);

    rig.recorder.setDeviceLossTimeout (0);
    auto second = onWorker ([&] { return control.record ("Ending", { 1 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, second).status, 200);
    rig.pumpTone (4800);
    bool ended = false;
    control.shutDown ([&] { ended = true; });
    EXPECT_TRUE (runMessagesUntil ([&] { return ended; }, 5000));
    const auto ending = WavFile::read (rig.destination.getChildFile ("Ending").getChildFile ("Ending01.wav"));
    EXPECT_TRUE (ending.valid);
    EXPECT_GE (ending.samples.size(), 4800u);
    EXPECT_EQ (ending.numFrames(), (juce::int64) ending.samples.size());

    auto refused = onWorker ([&] { return control.record ("After", { 1 }, false); });
    EXPECT_EQ (waitWhilePumping (rig, refused).status, 503);
}

// A take's halt reaches the message thread after the take it names has been stopped and the
// next one started (the device fell silent long enough to halt take N, and N+1 began before the
// halt was delivered): it ends N's record, not the take running now.
TEST (RecorderControl, AHaltForATakeThatHasEndedLeavesTheNextTakeRunning)
{
    EngineRig rig;
    rig.recorder.setDeviceLossTimeout (300);
    remote::RecorderControl control (rig.recorder, *rig.device, settingsFor (rig));

    auto started = onWorker ([&] { return control.record ("First", { 1 }, false); });
    const auto first = waitWhilePumping (rig, started);
    ASSERT_EQ (first.status, 200);
    rig.pumpTone (4800);

    // No block for a while, and no message handled: take N's halt waits in the queue.
    std::this_thread::sleep_for (std::chrono::milliseconds (900));
    const auto halted = rig.recorder.stop();
    ASSERT_EQ (halted, (juce::uint64) (juce::int64) first.body["number"]);
    const auto next = rig.recorder.start (rig.take ({ 1 }, 24, "Second"));
    ASSERT_TRUE (next.started);
    rig.pumpTone (4800);

    runMessagesFor (200);
    EXPECT_EQ (rig.recorder.getRunningTake(), next.number) << "the halt of the take before stopped the take running";
    rig.pumpTone (4800);
    rig.recorder.stop();
    EXPECT_TRUE (runMessagesUntil ([&] { return rig.recorder.getNumTakesClosing() == 0; }, 5000));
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

// A take that fills the disk is told as cut short, file by file, in the status, the answer to
// Stop and the takes' list; the same name recorded again shows only its own: no errors, its
// files whole.
TEST (RecorderControl, ATakeCutShortIsToldAsSuchAndTheSameNameAgainShowsOnlyItsOwn)
{
    SmallDisk small ("1m");
    if (! small.mounted)
        GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the full-disk path is not tested here";

    EngineRig rig;
    rig.recordInto (small.folder);
    auto settings = settingsFor (rig);
    settings.bits = 16;
    remote::RecorderControl control (rig.recorder, *rig.device, settings);

    // 8 channels at 96 KB/s each fill 1 MB in about a second and a half of audio.
    auto started = onWorker ([&] { return control.record ("Full", {}, false); });
    const auto start = waitWhilePumping (rig, started);
    ASSERT_EQ (start.status, 200) << juce::JSON::toString (start.body);
    const auto firstNumber = (juce::int64) start.body["number"];
    for (int i = 0; i < 100 && (bool) freshStatus (control)["recording"]; ++i)
        rig.pumpTone (4800);

    ASSERT_TRUE (runMessagesUntil ([&] { return (juce::int64) freshStatus (control)["closed"]["number"] == firstNumber; }, 10000));
    const auto failed = control.status();
    EXPECT_FALSE ((bool) failed["recording"]);
    EXPECT_EQ ((juce::int64) failed["takeNumber"], firstNumber);
    ASSERT_EQ (failed["errors"].size(), 1) << juce::JSON::toString (failed);
    EXPECT_TRUE (item (failed["errors"], 0).toString().contains ("No space left on device")) << juce::JSON::toString (failed);

    const auto closed = failed["closed"];
    EXPECT_TRUE ((bool) closed["cutShort"]);
    EXPECT_EQ (closed["errors"].size(), 1);
    ASSERT_EQ (closed["files"].size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE ((bool) closed["files"][i]["cutShort"]) << i;
        EXPECT_EQ (closed["files"][i]["reason"].toString(), "No space left on device") << i;
    }
    ASSERT_EQ (closed["summary"].size(), 1) << juce::JSON::toString (closed);
    EXPECT_TRUE (item (closed["summary"], 0).toString().startsWith ("all 8 files cut short at 00:00:0")) << juce::JSON::toString (closed);

    // The takes' list tells each file of the take as cut short, with the reason.
    const auto listedFull = [&control]
    {
        const auto listed = control.takes();
        for (const auto& take : *listed.getArray())
            if (take["name"].toString() == "Full")
                return take;
        return juce::var();
    };
    const auto full = listedFull();
    ASSERT_EQ (full["files"].size(), 8) << juce::JSON::toString (control.takes());
    EXPECT_EQ ((juce::int64) full["number"], firstNumber);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE ((bool) full["files"][i]["cutShort"]) << i;
        EXPECT_EQ (full["files"][i]["reason"].toString(), "No space left on device") << i;
    }

    // The same name again on two of the channels, short enough to fit in the room its files leave
    // as they replace those two: its own state. The other six files are still the first take's.
    auto again = onWorker ([&] { return control.record ("Full", { 1, 2 }, true); });
    const auto second = waitWhilePumping (rig, again);
    ASSERT_EQ (second.status, 200) << juce::JSON::toString (second.body);
    const auto secondNumber = (juce::int64) second.body["number"];
    EXPECT_GT (secondNumber, firstNumber);
    rig.device->addXRuns (1);
    rig.pumpTone (4800);
    const auto running = freshStatus (control);
    EXPECT_TRUE ((bool) running["recording"]);
    EXPECT_EQ ((juce::int64) running["takeNumber"], secondNumber);
    EXPECT_EQ (running["errors"].size(), 0) << juce::JSON::toString (running);
    EXPECT_TRUE (listedFull()["number"].isVoid()) << "the take now recording is not the one that closed";

    auto stopped = onWorker ([&] { return control.stop(); });
    const auto stop = waitWhilePumping (rig, stopped);
    ASSERT_EQ (stop.status, 200) << juce::JSON::toString (stop.body);
    EXPECT_EQ ((juce::int64) stop.body["number"], secondNumber);
    EXPECT_FALSE ((bool) stop.body["cutShort"]);

    const auto after = freshStatus (control);
    EXPECT_EQ ((juce::int64) after["takeNumber"], secondNumber);
    EXPECT_EQ (after["errors"].size(), 0);
    ASSERT_EQ (after["events"].size(), 1) << juce::JSON::toString (after);
    EXPECT_EQ (item (after["events"], 0)["kind"].toString(), "xrun");
    EXPECT_EQ ((juce::int64) after["closed"]["number"], secondNumber);
    EXPECT_FALSE ((bool) after["closed"]["cutShort"]);
    EXPECT_EQ (after["closed"]["errors"].size(), 0);
    EXPECT_TRUE (item (after["closed"]["summary"], 0).toString().startsWith ("all 2 files closed whole")) << juce::JSON::toString (after["closed"]);

    const auto listed = listedFull();
    ASSERT_EQ (listed["files"].size(), 8) << juce::JSON::toString (listed);
    EXPECT_EQ ((juce::int64) listed["number"], secondNumber);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((bool) listed["files"][i]["cutShort"], i >= 2) << i;
}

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
