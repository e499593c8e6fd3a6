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
