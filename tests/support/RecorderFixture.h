#pragma once

#include <gtest/gtest.h>

#include "main/MainComponent.h"
#include "support/ScriptedPrompts.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

// A MainComponent on a device manager that holds only the test device type, with scripted
// message boxes. Settings and recordings live in the tests' temporary home folder.
class RecorderFixture
{
public:
    explicit RecorderFixture (std::vector<TestDeviceDescription> descriptions = defaultDevices(), bool keepSettings = false)
    {
        if (! keepSettings)
            settingsFile().deleteFile();

        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::move (descriptions)));
        (void) manager.initialise (2, 0, nullptr, true);   // as the app's own manager starts
        recorder = std::make_unique<MainComponent> (manager, std::make_unique<ScriptedPrompts> (log));
        recorder->stopTimer();   // the tests run the status timer's passes themselves
    }

    ~RecorderFixture()
    {
        recorder.reset();
    }

    static std::vector<TestDeviceDescription> defaultDevices()
    {
        return { { "Eight", 8, { 44100.0, 48000.0 } }, { "Mono", 1, { 48000.0 } }, { "Silent", 0, { 48000.0 } } };
    }

    static juce::File settingsFile()
    {
        return SettingsStore().settingsFile;
    }

    static juce::File recordingsFolder()
    {
        return SettingsStore().defaultRecordFolder;
    }

    void chooseDevice (int id)
    {
        recorder->deviceAsioCombo.setSelectedId (id, juce::sendNotificationSync);
        runMessages (20);   // the cleared rate list's asynchronous notice
    }

    void tick (std::initializer_list<int> channelIndices)
    {
        for (int i : channelIndices)
            recorder->channelToggles[i]->setToggleState (true, juce::sendNotification);
    }

    // Opens the first device at the given rate, ticks the channels and presses Record.
    void startTake (std::initializer_list<int> channelIndices, int rate = 48000)
    {
        chooseDevice (1);
        recorder->SRcombo.setSelectedId (rate, juce::sendNotificationSync);
        tick (channelIndices);
        recorder->buttonClicked (&recorder->recordButton);
    }

    TestAudioDevice& device()
    {
        auto* d = TestAudioDevice::current();
        EXPECT_NE (d, nullptr);
        return *d;
    }

    // Delivers numFrames of the rig's tone in blocks of blockSize.
    void pumpTone (int numFrames, int blockSize = 512)
    {
        auto& d = device();
        for (int done = 0; done < numFrames; done += blockSize)
            d.pump (juce::jmin (blockSize, numFrames - done),
                    [] (int channel, juce::int64 frame) { return tone::sample ((std::uint64_t) frame, channel); });
    }

    void pumpConstant (int numFrames, float value, int blockSize = 512)
    {
        auto& d = device();
        for (int done = 0; done < numFrames; done += blockSize)
            d.pump (juce::jmin (blockSize, numFrames - done), [value] (int, juce::int64) { return value; });
    }

    // Runs the status timer's passes, as the 1 ms timer would.
    void timerPasses (int count)
    {
        for (int i = 0; i < count; ++i)
            recorder->timerCallback();
    }

    // Runs passes until the overlay of a background stop is gone (or the deadline passes).
    bool waitForRelease (int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (recorder->haltOverlay->isVisible() && juce::Time::getMillisecondCounter() < deadline)
        {
            timerPasses (50);
            juce::Thread::sleep (5);
        }
        return ! recorder->haltOverlay->isVisible();
    }

    static void runMessages (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    juce::AudioDeviceManager manager;
    std::shared_ptr<ScriptedPrompts::Log> log = std::make_shared<ScriptedPrompts::Log>();
    std::unique_ptr<MainComponent> recorder;
};
