#pragma once

#include <gtest/gtest.h>
#include <future>

#include "present/RefreshRates.h"
#include "remote/RecorderControl.h"
#include "support/EngineRig.h"
#include "support/MessageLoop.h"

// What the remote control's tests share: the engine rig's settings for `serve`, the API's calls
// on threads of their own, and waits for their answers while the message loop runs.
namespace controlrig
{
    // An element of a JSON array, or nothing when there is none (the framework's [] takes it to exist).
    inline juce::var item (const juce::var& array, int index)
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
    inline juce::var freshStatus (remote::RecorderControl& control)
    {
        runMessagesFor (RefreshRates::metersMs + 5);
        return control.status();
    }

    inline remote::ServeSettings settingsFor (EngineRig& rig)
    {
        remote::ServeSettings settings;
        settings.deviceName = "Test - Eight";
        settings.folder = rig.destination;
        settings.ticked = { 0, 1, 2, 3, 4, 5, 6, 7 };
        return settings;
    }
}
