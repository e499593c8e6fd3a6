#include <gtest/gtest.h>

#include <dlfcn.h>

#include "engine/DeviceList.h"
#include "engine/JackInputDevice.h"
#include "engine/JackLibrary.h"
#include "support/JackToneRig.h"

// A server that dies between the scan and the open: the device is not built on the scan's dead
// client (whose activation would fail with no word of the server), the open says why it failed.
TEST_F (JackDevice, AServerGoneBetweenTheScanAndTheOpenIsSaid)
{
    ASSERT_TRUE (engine::listInputDevices (manager).contains ("JACK - source"));
    rig.server.kill();
    juce::Thread::sleep (1000);   // the client library hears of it on a thread of its own
    const auto error = engine::openInputDevice (manager, { "JACK", "source" }, 0.0);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (error.containsIgnoreCase ("activat")) << error;
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
}

// A scan asks through a client of ours that the device opened next takes over: a device after a
// list is one client, not two. A scan that no device follows leaves no client behind. Both are
// seen in the names the server gives: a second client of ours would be "brivel-recorder-01".
TEST_F (JackDevice, TheScanClientBecomesTheNextDevicesAndNoneIsLeftBehind)
{
    const auto ourPorts = []
    {
        juce::StringArray ours;   // joined below, so that a failure shows the names
        juce::ChildProcess lsp;
        if (lsp.start (juce::StringArray { "/usr/bin/jack_lsp" }, juce::ChildProcess::wantStdOut) && lsp.waitForProcessToFinish (10000))
            for (const auto& port : juce::StringArray::fromLines (lsp.readAllProcessOutput()))
                if (port.startsWith ("brivel-recorder"))
                    ours.add (port);
        return ours.joinIntoString (" ");
    };
    const juce::String deviceClientsPorts = "brivel-recorder:in_1 brivel-recorder:in_2 brivel-recorder:in_3 brivel-recorder:in_4";

    ASSERT_TRUE (engine::listInputDevices (manager).contains ("JACK - source"));
    ASSERT_EQ (engine::openInputDevice (manager, { "JACK", "source" }, 0.0), juce::String());
    EXPECT_EQ (ourPorts(), deviceClientsPorts);

    // Scanned again and then no device chosen: the scan's client goes with the choice.
    engine::closeInputDevice (manager);
    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();
    engine::closeInputDevice (manager);

    engine::JackInputDevice fresh (*engine::JackLibrary::get(), "source");
    ASSERT_TRUE (fresh.isValid());
    ASSERT_EQ (fresh.open ({}, {}, 0.0, 0), juce::String());
    EXPECT_EQ (ourPorts(), deviceClientsPorts);
    fresh.close();
}

// With a JACK server to record from, a scan of every type (the PipeWire type's too) leaves
// PipeWire's library unloaded: it starts PipeWire's own machinery as it loads, which a process
// recording from JACK has no use for.
// (Each test runs in a process of its own: a test before it in the same process that loaded the
// library, as JackLibrary's do, would leave it loaded.)
TEST_F (JackDevice, AScanBesideAJackServerLeavesPipeWiresLibraryUnloaded)
{
    const auto path = engine::findPipeWireJack (engine::systemLibraryFolders());
    if (path.empty())
        GTEST_SKIP() << "PipeWire's JACK library is not installed here";

    const auto devices = engine::listInputDevices (manager);
    EXPECT_TRUE (devices.contains ("JACK - source")) << devices.joinIntoString (", ");
    for (const auto& device : devices)
        EXPECT_FALSE (device.startsWith ("PipeWire")) << device;
    EXPECT_EQ (dlopen (path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
