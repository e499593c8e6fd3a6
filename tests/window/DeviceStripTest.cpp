/*
 * Drives the window's device controls against test audio devices and compares what the window
 * shows with what the device manager and the engine hold. A choice goes in through the device or
 * rate list. The toggles, meters, rate list, Record button and the engine's input count are then
 * read back, and they must agree on the new device. Later tests switch devices while another
 * thread delivers audio, add a second device type, or hold an open back with a gate.
 * TestAudioDevice's counters and gate are static, so a test that uses them takes its starting
 * values first and clears the gate afterwards.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/DeviceList.h"
#include "support/WindowFixture.h"

TEST (DeviceStrip, ListsEveryInputDeviceAndOpensNothingWithoutAChoice)
{
    WindowFixture f;
    auto& r = *f.ui;

    ASSERT_EQ (r.deviceList.getNumItems(), 3);
    EXPECT_EQ (r.deviceList.getItemText (0), "Test - Eight");
    // Item ids are the index plus one, because a JUCE combo box uses id 0 for "nothing selected".
    // The third item therefore has id 3, and the 0 checked next means no choice was made.
    EXPECT_EQ (r.deviceList.getItemId (2), 3);
    EXPECT_EQ (r.deviceList.getSelectedId(), 0);

    EXPECT_EQ (f.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (r.channelToggles().size(), 0);
    EXPECT_FALSE (r.recordButton.isEnabled());
    EXPECT_FALSE (r.stopButton.isEnabled());
    EXPECT_FALSE (r.sampleRateList.isEnabled());
    EXPECT_FALSE (r.bitDepthList.isEnabled());
    EXPECT_TRUE (r.deviceList.isEnabled());
    EXPECT_FALSE (r.selectAllBox.isVisible());   // shown once a device opens
}

TEST (DeviceStrip, ChoosingADeviceBuildsOneToggleAndMeterPerInput)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);

    auto* device = f.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Eight");
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 8);   // every input, no output
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 0);

    EXPECT_EQ (r.numInputChannels(), 8);
    ASSERT_EQ (r.channelToggles().size(), 8);
    EXPECT_EQ (r.meters().size(), 8);
    EXPECT_EQ (f.engine.getNumInputs(), 8);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (r.channelToggles()[i]->getName(), "cb" + juce::String (i));
        EXPECT_EQ (r.channelToggles()[i]->caption, juce::String (i + 1));
        // Columns are 40 pixels wide, and the 30-pixel meter is centred in its column: channel 2
        // has its toggle at x = 80 and its meter from 85 to 115.
        EXPECT_EQ (r.channelToggles()[i]->getBounds(), juce::Rectangle<int> (40 * i, 3, 40, 30));
        EXPECT_EQ (r.meters()[i]->getBounds(), juce::Rectangle<int> (40 * i + 5, 45, 30, 130));
        EXPECT_EQ (r.channelToggles()[i]->getParentComponent(), &r.channelPanel);
        EXPECT_FALSE (r.channelToggles()[i]->getToggleState());
    }

    EXPECT_EQ (r.sampleRateList.getNumItems(), 2);
    EXPECT_EQ (r.sampleRateList.getItemText (1), "48000");
    // In this list the item id is the rate itself, not a position.
    EXPECT_EQ (r.sampleRateList.getSelectedId(), (int) device->getCurrentSampleRate());
    EXPECT_TRUE (r.sampleRateList.isEnabled());
    EXPECT_TRUE (r.bitDepthList.isEnabled());
    EXPECT_TRUE (r.selectAllBox.isVisible());
    EXPECT_EQ (r.selectAllBox.getParentComponent(), &r.channelStrip);
    EXPECT_TRUE (r.selectAllLabel.isVisible());
    EXPECT_FALSE (r.recordButton.isEnabled());
    // Eight columns take 8 * 40 = 320 pixels, less than the viewport, so the panel keeps the
    // viewport's width.
    EXPECT_EQ (r.channelPanel.getWidth(), 780);   // 8 channels fit in the viewport

    // Ticks use channel indices from 0, so this is the toggle captioned "3". One tick is enough to
    // enable Record.
    f.tick ({ 2 });
    EXPECT_TRUE (r.recordButton.isEnabled());
    EXPECT_EQ (r.selectedChannels(), juce::Array<int> ({ 2 }));
}

TEST (DeviceStrip, ChangingTheRateReopensAndClearsTicksButTheSameRateDoesNothing)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 3 });
    // Kept only to compare addresses: the same pointer after choosing the current rate shows that
    // the strip was not rebuilt.
    const auto* firstToggle = r.channelToggles()[0];
    const int current = (int) f.manager.getCurrentAudioDevice()->getCurrentSampleRate();

    f.chooseRate (current);
    EXPECT_EQ (r.channelToggles()[0], firstToggle);
    EXPECT_EQ (r.selectedChannels().size(), 2);

    // The rate the device starts at is not assumed. Whichever of the two is current, the other one
    // is chosen, so this is a real change.
    const int other = current == 48000 ? 44100 : 48000;
    f.chooseRate (other);
    runMessagesFor (20);
    EXPECT_EQ ((int) f.manager.getCurrentAudioDevice()->getCurrentSampleRate(), other);
    EXPECT_EQ (r.sampleRateList.getNumItems(), 2);                 // the list is kept
    EXPECT_EQ (r.sampleRateList.getSelectedId(), other);
    EXPECT_EQ (r.selectedChannels().size(), 0);
    EXPECT_FALSE (r.recordButton.isEnabled());
    EXPECT_EQ (r.channelToggles().size(), 8);
    EXPECT_EQ (f.engine.getDeviceSampleRate(), (double) other);   // the levels follow at the new rate
}

TEST (DeviceStrip, SelectAllTicksEveryChannelAndADeviceWithoutInputsHasNone)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);

    r.selectAllBox.setToggleState (true, juce::sendNotification);   // dispatched through buttonClicked
    EXPECT_EQ (r.selectedChannels().size(), 8);
    EXPECT_TRUE (r.recordButton.isEnabled());
    for (auto* toggle : r.channelToggles())
        EXPECT_TRUE (toggle->getToggleState());

    r.channelToggles()[5]->setToggleState (false, juce::sendNotification);
    EXPECT_TRUE (r.selectAllBox.getToggleState());   // single ticks never change select-all
    EXPECT_EQ (r.selectedChannels().size(), 7);

    // JUCE notifies only when the state really changes. The box is still on after the single
    // untick above, so switching it off is a change and clears the seven remaining ticks.
    r.selectAllBox.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (r.selectedChannels().size(), 0);
    EXPECT_FALSE (r.recordButton.isEnabled());

    f.chooseDevice (3);   // "Silent": open, but no inputs
    EXPECT_NE (f.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (r.channelToggles().size(), 0);
    EXPECT_EQ (f.engine.getNumInputs(), 0);
    // With no toggles to tick, select-all selects nothing, and Record must stay off even though a
    // device is open.
    r.selectAllBox.setToggleState (true, juce::sendNotification);
    EXPECT_FALSE (r.recordButton.isEnabled());

    // After a device without inputs the next device still opens with all of its inputs.
    f.chooseDevice (1);
    ASSERT_NE (f.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (f.manager.getCurrentAudioDevice()->isOpen());
    EXPECT_EQ (f.manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 8);
    EXPECT_EQ (r.channelToggles().size(), 8);
}

TEST (DeviceStrip, DeviceNameIsTakenByPositionAfterTheFirstDash)
{
    // The first name contains the separator itself. Only cutting "Test - Desk - Left - Right"
    // after its first dash gives the whole device name back; cutting at the last would leave
    // "Right".
    WindowFixture f ({ { "Desk - Left - Right", 3, { 48000.0 } }, { "Wide", 24, { 48000.0 } } });
    auto& r = *f.ui;

    EXPECT_EQ (r.deviceList.getItemText (0), "Test - Desk - Left - Right");
    f.chooseDevice (1);
    ASSERT_NE (f.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (f.manager.getCurrentAudioDevice()->getName(), "Desk - Left - Right");
    EXPECT_EQ (r.channelToggles().size(), 3);

    f.chooseDevice (2);   // 24 channels: 960 pixels, the viewport scrolls
    EXPECT_EQ (r.channelPanel.getWidth(), 960);
    EXPECT_EQ (r.channelViewport.getWidth(), 780);
}

TEST (DeviceStrip, RefreshRacingWithTheAudioThreadKeepsTheArraysTogether)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);

    // Shared with the thread by reference, and atomic because this thread clears it while the
    // other one reads it.
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        while (running)
        {
            TestAudioDevice::pumpCurrent (256, [] (int c, juce::int64 n) { return tone::sample ((std::uint64_t) n, c); });
            std::this_thread::yield();
        }
    });

    // Alternates between one and eight inputs, ending on eight, while blocks arrive at no fixed
    // point of a switch. The checks in here are EXPECTs on purpose: a failed ASSERT would return
    // from the test before the join, and destroying a std::thread that is still joinable
    // terminates the program.
    for (int round = 0; round < 20; ++round)
    {
        f.chooseDevice (round % 2 == 0 ? 2 : 1);
        auto* device = f.manager.getCurrentAudioDevice();
        // No current device counts as no inputs, so the strip and the engine would have to be
        // empty too.
        const int expected = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
        EXPECT_EQ (r.channelToggles().size(), expected);
        EXPECT_EQ (r.meters().size(), expected);
        EXPECT_EQ (f.engine.getNumInputs(), expected);
    }

    // The flag is cleared before the join, or the join would wait forever.
    running = false;
    audio.join();
}

// Choosing a device opens it once, with the old one closed first, also when the choice moves to
// another device type (where the framework's own switch would open that type's default device
// first, after a pause of a second and a half).
TEST (DeviceStrip, EachChoiceOpensTheDeviceOnceWithTheOldOneClosedFirst)
{
    WindowFixture f;
    // The type is added once the window exists, so the list is refilled by hand below, without
    // notifications so that no refill step counts as a choice. Ids again run from 1 in listing
    // order, which puts "Far" fourth, behind the three default devices.
    f.manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::vector<TestDeviceDescription> {
        { "Far", 4, { 48000.0 } } }, "Other"));
    f.ui->deviceList.clear (juce::dontSendNotification);
    int id = 0;
    for (const auto& device : engine::listInputDevices (f.manager))
        f.ui->deviceList.addItem (device, ++id);
    ASSERT_EQ (f.ui->deviceList.getItemText (3), "Other - Far");

    struct Step
    {
        int id;
        const char* device;
        int inputs;
    };
    // The steps cross to the other type (1 to 4), cross back (4 to 2) and stay within one type (2
    // to 1). None repeats the current device, so each must cause exactly one open.
    for (const auto& step : { Step { 1, "Eight", 8 }, Step { 4, "Far", 4 }, Step { 2, "Mono", 1 }, Step { 1, "Eight", 8 } })
    {
        const int before = TestAudioDevice::opens;
        // The high-water mark restarts from the number open now, which is 1 once a device has been
        // chosen. Opening the new device before closing the old one would raise it to 2 and fail
        // the check below.
        TestAudioDevice::mostOpenAtOnce = TestAudioDevice::openAtOnce.load();
        f.chooseDevice (step.id);
        EXPECT_EQ (TestAudioDevice::opens - before, 1) << step.device;
        EXPECT_LE (TestAudioDevice::mostOpenAtOnce.load(), 1) << step.device;
        ASSERT_NE (f.manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (f.manager.getCurrentAudioDevice()->getName(), step.device);
        EXPECT_EQ (f.manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), step.inputs);
        EXPECT_EQ (f.manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 0);
        EXPECT_EQ (f.ui->channelToggles().size(), step.inputs);
    }
}

// A device that takes its time to open (a sound server that answers slowly, an ALSA device
// probed): the window goes on handling events meanwhile, with the lists and Record still, and
// the strip comes in once the device is open.
TEST (DeviceStrip, ADeviceSlowToOpenLeavesTheWindowAnswering)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (2);
    // Starting from a device with one channel makes the empty strip checked below meaningful: the
    // old toggle and meter were removed as soon as the switch began.
    ASSERT_EQ (r.channelToggles().size(), 1);

    juce::WaitableEvent gate;
    TestAudioDevice::openGate = &gate;
    // The gate is signalled only further down, by this same thread, so an open that ran on this
    // thread would be left waiting for it here.
    r.deviceList.setSelectedId (1, juce::sendNotificationSync);   // returns with the open still waiting

    bool answered = false;
    // A queued message runs only if the message loop is turning, so the flag shows that the window
    // still handles events during the open.
    juce::MessageManager::callAsync ([&] { answered = true; });
    runMessagesFor (100);
    EXPECT_TRUE (answered);
    EXPECT_TRUE (r.devicesBusy());
    EXPECT_FALSE (r.deviceList.isEnabled());
    EXPECT_FALSE (r.sampleRateList.isEnabled());
    EXPECT_FALSE (r.recordButton.isEnabled());
    EXPECT_EQ (r.channelToggles().size(), 0);
    EXPECT_EQ (r.meters().size(), 0);

    // The gate is a local variable, so the static pointer to it is cleared before the test ends;
    // otherwise a later open would use a destroyed event.
    gate.signal();
    TestAudioDevice::openGate = nullptr;
    ASSERT_TRUE (f.settle());
    ASSERT_NE (f.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (f.manager.getCurrentAudioDevice()->getName(), "Eight");
    EXPECT_EQ (r.channelToggles().size(), 8);
    EXPECT_TRUE (r.deviceList.isEnabled());
    EXPECT_TRUE (r.sampleRateList.isEnabled());
    f.tick ({ 0 });
    EXPECT_TRUE (r.recordButton.isEnabled());
}

TEST (DeviceStrip, NoDeviceSaysWhatToDoAndOurOwnClientIsLeftOut)
{
    WindowFixture f (std::vector<TestDeviceDescription> {});
    EXPECT_EQ (f.ui->deviceList.getNumItems(), 0);
    EXPECT_EQ (f.ui->deviceList.getTextWhenNoChoicesAvailable(),
               "No input device found: start a JACK server or connect an audio interface");

    // The client to be left out sits between two ordinary devices, so this also checks that the
    // list closes up: "Mono", third among the devices, becomes item 1.
    WindowFixture withOwn ({ { "Eight", 8, { 48000.0 } }, { "x [brivel-recorder]", 2, { 48000.0 } }, { "Mono", 1, { 48000.0 } } });
    ASSERT_EQ (withOwn.ui->deviceList.getNumItems(), 2);
    EXPECT_EQ (withOwn.ui->deviceList.getItemText (1), "Test - Mono");
}
