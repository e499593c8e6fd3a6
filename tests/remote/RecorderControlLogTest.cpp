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
