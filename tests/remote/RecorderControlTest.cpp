#include <gtest/gtest.h>

#include <future>

#include "remote/RecorderControl.h"
#include "support/EngineRig.h"
#include "support/WavFile.h"

namespace
{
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
    const auto litOnFirst = [&] { return (float) control.status()["channels"][0]["segments"]; };
    rig.pumpConstant (4800, 1.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return litOnFirst() > 23.99f; }, 5000)) << litOnFirst();
    EXPECT_LE (litOnFirst(), 24.0f);
    rig.pumpConstant (96000, 0.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return litOnFirst() == 0.0f; }, 5000)) << litOnFirst();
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
    ASSERT_TRUE (runMessagesUntil ([&] { return ! (bool) control.status()["recording"]; }, 5000)) << "the halted take was not closed";
    const auto status = control.status();
    EXPECT_TRUE (status["errors"][0].toString().contains ("stopped delivering audio")) << juce::JSON::toString (status);
    // (The blocks pumped while the answer to record was on its way are in the take too.)
    const auto lost = WavFile::read (rig.destination.getChildFile ("Lost").getChildFile ("Lost01.wav"));
    EXPECT_GE (lost.samples.size(), 9600u);
    EXPECT_EQ ((juce::int64) lost.samples.size(), (juce::int64) status["closed"]["files"][0]["samples"]);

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
