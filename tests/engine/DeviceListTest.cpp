/*
 * Checks the device list without real hardware, on a manager whose single device type is a test
 * one that counts its scans. One test follows the whole path from adding the types through listing
 * to opening a device; the others check plain text rules, for recognising the program's own client
 * and for splitting a list entry into type and name.
 */
#include <gtest/gtest.h>

#include "engine/DeviceEntry.h"
#include "engine/DeviceList.h"
#include "engine/OwnClient.h"
#include "support/TestAudioDevice.h"

// A manager that makes the tests' device type where it would make ALSA and JACK.
class CountingManager final : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        // The array owns the type once it is added; made only looks at it, so it must not be used
        // after the manager is gone.
        made = new TestAudioDeviceType ({ { "Eight", 8, { 48000.0 } }, { "Mono", 1, { 48000.0 } } });
        types.add (made);
    }

    TestAudioDeviceType* made = nullptr;
};

// Each scan of a JACK type opens and closes a client: from the list to the open, one scan.
TEST (DeviceList, EachTypeIsScannedOnceFromTheListToTheOpenDevice)
{
    CountingManager manager;
    engine::addDeviceTypes (manager);
    ASSERT_NE (manager.made, nullptr);
    EXPECT_EQ (manager.made->scans.load(), 0);

    EXPECT_EQ (engine::listInputDevices (manager), juce::StringArray ({ "Test - Eight", "Test - Mono" }));
    EXPECT_EQ (engine::listInputDevices (manager).size(), 2);
    // An empty string means the device opened.
    EXPECT_EQ (engine::openInputDevice (manager, { "Test", "Mono" }, 48000.0), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Mono");
    EXPECT_EQ (manager.made->scans.load(), 1);
    manager.closeAudioDevice();
}

TEST (DeviceList, OurOwnClientIsKnownByItsName)
{
    // The name counts inside a longer text and in other letter case, but half of it, as below,
    // does not.
    for (const char* own : { "pipewire [brivel-recorder] capture", "brivel-recorder", "ALSA [Brivel-Recorder]" })
        EXPECT_TRUE (engine::isOwnClient (own)) << own;
    for (const char* other : { "system", "brivel", "recorder", "tone [rig]", "Built-in Audio Analog Stereo" })
        EXPECT_FALSE (engine::isOwnClient (other)) << other;
}

TEST (DeviceList, AnEntryIsSplitAtTheFirstDashAndBuiltBackTheSame)
{
    struct Case
    {
        const char* text;
        const char* typeName;
        const char* name;
    };
    const Case cases[] = {
        { "JACK - tone", "JACK", "tone" },
        { "Test - Desk - Left - Right", "Test", "Desk - Left - Right" },   // a name may hold the separator
        { "ALSA - ", "ALSA", "" },
        { "NoSeparator", "NoSeparator", "" },
    };

    for (const auto& c : cases)
    {
        const auto entry = engine::DeviceEntry::fromText (c.text);
        EXPECT_EQ (entry.typeName, c.typeName) << c.text;
        EXPECT_EQ (entry.name, c.name) << c.text;
        // "NoSeparator" and "ALSA - " both give an empty name, so the parts alone don't tell
        // whether the text had a separator; only texts with one are built back.
        if (juce::String (c.text).contains (" - "))
        {
            EXPECT_EQ (entry.text(), c.text);
        }
    }
}
