#pragma once

#include <gtest/gtest.h>

#include "window/MainComponent.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPrompts.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

// A MainComponent over the engine, on a device manager that holds only the test device type,
// with scripted message boxes. Settings and recordings live in the tests' temporary home folder.
class WindowFixture
{
public:
    // `prompts`: the message boxes the window shows, when not the scripted ones (the log then
    // stays empty).
    explicit WindowFixture (std::vector<TestDeviceDescription> descriptions = defaultDevices(), bool keepSettings = false,
                            std::unique_ptr<Prompts> prompts = nullptr)
    {
        if (! keepSettings)
            settingsFile().deleteFile();

        engine.setDeviceLossTimeout (0);   // the tests deliver the blocks, at their own pace
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::move (descriptions)));
        if (prompts == nullptr)
            prompts = std::make_unique<ScriptedPrompts> (log);
        window = std::make_unique<MainComponent> (manager, engine, std::move (prompts));
        ui = std::make_unique<MainComponentProbe> (*window);
        ui->stopTimer();   // the tests run the status timer's passes themselves
        EXPECT_TRUE (settle());   // the device list, and the saved device opened
    }

    ~WindowFixture()
    {
        ui.reset();
        window.reset();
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

    // Runs the message loop until the devices are listed and the chosen one is open (the window
    // does both on a thread of its own).
    bool settle (int timeoutMs = 20000)
    {
        return runMessagesUntil ([this] { return ! ui->devicesBusy(); }, timeoutMs);
    }

    void chooseDevice (int id)
    {
        ui->deviceList.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_TRUE (settle());
        runMessagesFor (20);   // the cleared rate list's asynchronous notice
    }

    void chooseRate (int rate)
    {
        ui->sampleRateList.setSelectedId (rate, juce::sendNotificationSync);
        EXPECT_TRUE (settle());
    }

    void tick (std::initializer_list<int> channelIndices)
    {
        for (int i : channelIndices)
            ui->channelToggles()[i]->setToggleState (true, juce::sendNotification);
    }

    // Opens the first device at the given rate, ticks the channels and presses Record.
    void startTake (std::initializer_list<int> channelIndices, int rate = 48000)
    {
        chooseDevice (1);
        chooseRate (rate);
        tick (channelIndices);
        ui->buttonClicked (&ui->recordButton);
    }

    TestAudioDevice& device()
    {
        auto* d = TestAudioDevice::current();
        EXPECT_NE (d, nullptr);
        return *d;
    }

    // Delivers numFrames of the rig's tone, or of a constant, in blocks of blockSize.
    void pumpTone (int numFrames, int blockSize = 512) { device().pumpTone (numFrames, blockSize); }
    void pumpConstant (int numFrames, float value, int blockSize = 512) { device().pumpConstant (numFrames, value, blockSize); }

    // Runs the status timer's passes, as the 1 ms timer would.
    void timerPasses (int count)
    {
        for (int i = 0; i < count; ++i)
            ui->timerCallback();
    }

    // Runs the message loop until the overlay of a background stop is gone (or the deadline passes).
    bool waitForRelease (int timeoutMs = 10000)
    {
        // The engine's word, not only the overlay's: the overlay is not up yet while a halted take
        // waits to be stopped, and the files are whole only once the take's closing has ended.
        return runMessagesUntil ([this] { return ! engine.isRecording() && engine.getNumTakesClosing() == 0
                                                 && ! ui->closingOverlay.isVisible(); }, timeoutMs);
    }

    // Runs the message loop until the engine has reported a halted take (or the deadline passes).
    bool waitForHalt (int timeoutMs = 20000)
    {
        return runMessagesUntil ([this] { return log->count ("Disk write error") > 0; }, timeoutMs);
    }

    juce::AudioDeviceManager manager;
    engine::Recorder engine;
    std::shared_ptr<ScriptedPrompts::Log> log = std::make_shared<ScriptedPrompts::Log>();
    std::unique_ptr<MainComponent> window;
    std::unique_ptr<MainComponentProbe> ui;
};
