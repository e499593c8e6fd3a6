/*
 * Runs whole takes through the recorder window and checks the WAV files they leave. A
 * WindowFixture supplies the window, the engine and test devices; its log notes the boxes shown
 * and holds the answers queued for questions. The usual path is to choose a device, tick channels,
 * click Record, pump a tone, stop and read the files back. After a click on Stop, files are read
 * once waitForRelease() has returned, while stopRecording (false) may be followed by reads at
 * once. Channel indices count from 0 and file names from 1, so index 2 is file 03.
 */
#include <gtest/gtest.h>

#include "engine/TakeNaming.h"
#include "support/WindowFixture.h"
#include "support/ToneFiles.h"
#include "support/WavFile.h"

namespace
{
    // A take's files go into a subfolder named after its prefix, so the prefix picks both the
    // folder and the start of the file names.
    juce::File takeFolder (const juce::String& prefix)
    {
        return WindowFixture::recordingsFolder().getChildFile (prefix);
    }

    // Joins the first 64 bytes in hex, the size and a 64-bit hash of the whole content, so a
    // change of header, length or audio shows up. A file that can't be read gives the same string
    // as an empty one, so the file must exist when the first string is taken for the comparison to
    // mean anything.
    juce::String contentsHash (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return juce::String::toHexString (block.getData(), (int) juce::jmin ((size_t) 64, block.getSize()))
               + juce::String ((juce::int64) block.getSize()) + juce::String (block.toBase64Encoding().hashCode64());
    }
}

TEST (MainComponentTake, RecordsEachTickedChannelBitExactAtTheChosenDepth)
{
    struct Case
    {
        int bits;
        const char* prefixText;
        const char* folder;
        int rateId;
    };
    // The third case leaves the prefix empty and still expects the folder and file names to start
    // with "Track", the fallback. The rates and depths vary too, so a value fixed in the writer
    // would fail at least one case.
    const Case cases[] = { { 16, "Track", "Track", 48000 }, { 24, "Take_1", "Take_1", 44100 }, { 16, "", "Track", 44100 } };

    for (const auto& c : cases)
    {
        // Files left from an earlier run would bring up the overwrite question, and the log must
        // be empty at the end of the case.
        takeFolder (c.folder).deleteRecursively();
        WindowFixture f;
        auto& r = *f.ui;
        f.chooseDevice (1);
        f.chooseRate (c.rateId);
        // Set without a notification: the take has to read the depth from the list when Record is
        // clicked, not from an earlier change event.
        r.bitDepthList.setSelectedId (c.bits, juce::dontSendNotification);
        r.prefixEditor.setText (c.prefixText, true);
        f.tick ({ 0, 2, 7 });

        r.buttonClicked (&r.recordButton);
        ASSERT_TRUE (f.engine.isRecording());
        EXPECT_FALSE (r.recordButton.isEnabled());
        EXPECT_TRUE (r.stopButton.isEnabled());
        EXPECT_FALSE (r.sampleRateList.isEnabled());
        EXPECT_FALSE (r.bitDepthList.isEnabled());
        EXPECT_FALSE (r.deviceList.isEnabled());
        EXPECT_FALSE (r.selectAllBox.isEnabled());
        EXPECT_FALSE (r.channelToggles()[1]->isEnabled());

        // 12388 frames is not a multiple of 4096, so a writer that drops an unfinished run of that
        // length would come out 100 frames short.
        const int frames = 3 * 4096 + 100;
        f.pumpTone (frames);
        // Counts audio bytes over the three ticked channels, without file headers: 3 * 12388 * 2 =
        // 74328 at 16 bit and 3 * 12388 * 3 = 111492 at 24 bit.
        EXPECT_EQ (f.engine.getBytesRecorded(), (juce::int64) 3 * frames * (c.bits / 8));

        r.buttonClicked (&r.stopButton);
        EXPECT_TRUE (r.closingOverlay.isVisible());
        EXPECT_TRUE (r.recordButton.isEnabled());     // already usable behind the overlay
        EXPECT_FALSE (r.stopButton.isEnabled());
        EXPECT_TRUE (r.channelToggles()[1]->isEnabled());
        // The files may still be closing behind the overlay until this returns, so it has to come
        // before they are read.
        ASSERT_TRUE (f.waitForRelease());
        // After a take, recordFolder() gives a file rather than a folder: the one of the last
        // ticked channel, index 7, hence "08".
        EXPECT_EQ (r.recordFolder(), takeFolder (c.folder).getChildFile (juce::String (c.folder) + "08.wav"));

        for (int channel : { 0, 2, 7 })
            expectToneFile (takeFolder (c.folder).getChildFile (engine::takeFileName (c.folder, channel)), channel, c.bits, c.rateId, frames);
        EXPECT_FALSE (takeFolder (c.folder).getChildFile (engine::takeFileName (c.folder, 1)).exists());
        EXPECT_TRUE (f.log->shown.empty());
    }
}

// Interfaces (and JACK graphs) with more than 128 inputs: every input reaches the recorder, so
// the channels past 128 are metered and recorded like the first ones.
TEST (MainComponentTake, ChannelNumbersPastNinetyNineGetThreeDigitsAndEveryInputOfABigDeviceRecords)
{
    takeFolder ("Track").deleteRecursively();
    // One device with 300 inputs and a single rate, which is why 48000 can be expected below
    // without choosing it.
    WindowFixture f ({ { "Big", 300, { 48000.0 } } });
    auto& r = *f.ui;
    f.chooseDevice (1);
    // The ticks below reach index 299, so a shorter list of toggles must end the test here.
    ASSERT_EQ (r.channelToggles().size(), 300);
    // Picks the edges: 0 is the first input, 9 is file 10, 120 needs three digits (Track121), 128
    // is the first input past 128 and 299 is the last one.
    f.tick ({ 0, 9, 120, 128, 299 });
    r.buttonClicked (&r.recordButton);
    f.pumpTone (1000);
    // The files are read straight after this call with no wait, so they must be complete when it
    // returns.
    r.stopRecording (false);

    for (int channel : { 0, 9, 120, 128, 299 })
        expectToneFile (takeFolder ("Track").getChildFile (engine::takeFileName ("Track", channel)), channel, 16, 48000, 1000);
    EXPECT_TRUE (takeFolder ("Track").getChildFile ("Track121.wav").existsAsFile());
    EXPECT_TRUE (takeFolder ("Track").getChildFile ("Track300.wav").existsAsFile());
    // The recorded files say nothing about the meters, so the level of the last input is checked
    // separately.
    EXPECT_GT (f.engine.getLevel (299), 0.0f);
}

TEST (MainComponentTake, OverwriteIsAskedOnceAndNoLeavesTheRestUntouched)
{
    const auto folder = takeFolder ("Track");
    folder.deleteRecursively();
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);

    // First take: channels 1-3.
    f.tick ({ 0, 1, 2 });
    r.buttonClicked (&r.recordButton);
    f.pumpTone (2000);
    r.stopRecording (false);
    const auto third = contentsHash (folder.getChildFile ("Track03.wav"));

    // Second take: channels 1-2, answered "Yes" once; channel 3's file is left alone.
    r.channelToggles()[2]->setToggleState (false, juce::sendNotification);
    // One answer is queued although two files exist, since a single "Yes" must cover the whole
    // take.
    f.log->answers = { true };
    r.buttonClicked (&r.recordButton);
    EXPECT_EQ (f.log->count ("File(s) already exists."), 1);
    EXPECT_EQ (f.log->shown[0].message, "Overwrite?");
    ASSERT_TRUE (f.engine.isRecording());
    f.pumpTone (700);
    r.stopRecording (false);
    // 700 frames shows that the file was replaced; appending to the first take would give 2700.
    EXPECT_EQ (WavFile::read (folder.getChildFile ("Track01.wav")).numFrames(), 700);
    EXPECT_EQ (WavFile::read (folder.getChildFile ("Track02.wav")).numFrames(), 700);
    EXPECT_EQ (contentsHash (folder.getChildFile ("Track03.wav")), third);

    // Third take: channels 1-4, where channel 3 is the first file that exists; "No" leaves 1 and 2
    // as valid files without audio and 3 and 4 as they were.
    r.channelToggles()[0]->setToggleState (false, juce::sendNotification);
    r.channelToggles()[1]->setToggleState (false, juce::sendNotification);
    // With files 1 and 2 gone, channels 1 and 2 are opened before the question comes up at channel
    // 3, so "No" has to undo a take that is already partly set up.
    folder.getChildFile ("Track01.wav").deleteFile();
    folder.getChildFile ("Track02.wav").deleteFile();
    folder.getChildFile ("Track04.wav").replaceWithText ("not ours");
    f.tick ({ 0, 1, 2, 3 });
    f.log->answers = { false };
    // The log counts over the whole life of the fixture. Without this the question from the second
    // take would make the count below 2.
    f.log->shown.clear();
    r.buttonClicked (&r.recordButton);
    EXPECT_EQ (f.log->count ("File(s) already exists."), 1);
    EXPECT_FALSE (f.engine.isRecording());

    runMessagesFor (50);   // the click on Stop arrives
    EXPECT_TRUE (f.waitForRelease());
    EXPECT_TRUE (r.recordButton.isEnabled());
    EXPECT_FALSE (r.stopButton.isEnabled());
    EXPECT_TRUE (r.deviceList.isEnabled());
    EXPECT_TRUE (r.channelToggles()[3]->isEnabled());

    for (const char* name : { "Track01.wav", "Track02.wav" })
    {
        const auto wav = WavFile::read (folder.getChildFile (name));
        EXPECT_TRUE (wav.valid) << name;
        EXPECT_EQ (wav.numFrames(), 0) << name;
    }
    EXPECT_EQ (contentsHash (folder.getChildFile ("Track03.wav")), third);
    EXPECT_EQ (folder.getChildFile ("Track04.wav").loadFileAsString(), "not ours");
}

// Record that could record nothing says why, touches nothing and leaves the controls usable.
TEST (MainComponentTake, RecordWithNothingToRecordSaysWhyAndLeavesTheControlsUsable)
{
    struct Case
    {
        const char* name;
        bool device;
        const char* folder;
        int bits;
        const char* message;
    };
    // A null folder leaves the field as the fixture set it, while "" empties it. A bit id of 0
    // selects nothing in a combo box, which gives the case without a resolution.
    const Case cases[] = {
        { "no device", false, nullptr, 16, "No input device is open. Choose one in the device list." },
        { "no folder", true, "", 16, "No recording folder is set. Choose one with \"Change folder\"." },
        { "no resolution", true, nullptr, 0, "No resolution is selected. Choose 16 or 24 bit." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WindowFixture f;
        auto& r = *f.ui;
        if (c.device)
        {
            f.chooseDevice (1);
            f.tick ({ 0 });
        }
        if (c.folder != nullptr)
            r.folderEditor.setText (c.folder, false);
        r.bitDepthList.setSelectedId (c.bits, juce::dontSendNotification);
        // Counts the direct children of the recordings folder, so a take folder made before the
        // refusal would show up as one more entry.
        const auto before = WindowFixture::recordingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // Calls the handler directly, so it also runs in the case without a device, where the
        // Record button is disabled.
        r.buttonClicked (&r.recordButton);
        EXPECT_FALSE (f.engine.isRecording());
        ASSERT_EQ (f.log->shown.size(), 1u);
        EXPECT_EQ (f.log->shown[0].title, "Nothing recorded");
        EXPECT_EQ (f.log->shown[0].message, c.message);
        EXPECT_EQ (r.recordButton.isEnabled(), c.device);   // enabled as before: a channel is ticked
        EXPECT_FALSE (r.stopButton.isEnabled());
        EXPECT_TRUE (r.deviceList.isEnabled());
        EXPECT_FALSE (r.closingOverlay.isVisible());
        EXPECT_EQ (WindowFixture::recordingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
    }
}

TEST (MainComponentTake, UnsafePrefixFromSettingsWritesNothingOutsideTheDestination)
{
    const auto base = juce::File::createTempFile ("dest");
    const auto destination = base.getChildFile ("inner");
    // createTempFile() only picks an unused name. Making "inner" makes the base folder with it,
    // and the base is then the area searched for stray files.
    destination.createDirectory();

    // "../escaped" and ".." point out of the destination, "." is the destination itself, "a/b" and
    // "x\y" hold separators, and the last one ends in a control character.
    for (const char* prefix : { "../escaped", "..", ".", "a/b", "x\\y", "bell\x07" })
    {
        WindowFixture f;
        auto& r = *f.ui;
        f.chooseDevice (1);
        f.tick ({ 0 });
        r.folderEditor.setText (destination.getFullPathName(), true);
        r.prefixEditor.setText (prefix, true);   // past the editor's filter: the take still refuses it

        r.buttonClicked (&r.recordButton);
        EXPECT_FALSE (f.engine.isRecording()) << prefix;
        // Stops before back() is called on an empty list. The fixture is new for each prefix, so
        // the count starts at 0.
        ASSERT_EQ (f.log->count ("Error"), 1) << prefix;
        EXPECT_EQ (f.log->shown.back().message, "Unable to write on disk.");
        EXPECT_TRUE (r.recordButton.isEnabled()) << prefix;
        EXPECT_FALSE (r.stopButton.isEnabled()) << prefix;

        juce::Array<juce::File> found;
        // Searches the base recursively, so both a folder beside "inner", as "../escaped" would
        // make, and anything written inside "inner" raise the count above 1.
        base.findChildFiles (found, juce::File::findFilesAndDirectories, true);
        EXPECT_EQ (found.size(), 1) << prefix;   // only "inner", and it is empty
    }
    base.deleteRecursively();
}

// A take folder the system will not make: the box says why, in the system's words, and the
// controls are back as before.
TEST (MainComponentTake, AFolderThatCannotBeMadeSaysTheSystemsReason)
{
    const auto base = juce::File::createTempFile ("dest");
    // A plain file stands where a parent folder is needed, so making "inner/Track" below it fails
    // with the system's "Not a directory".
    ASSERT_TRUE (base.replaceWithText ("a file, not a folder"));

    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0 });
    r.folderEditor.setText (base.getChildFile ("inner").getFullPathName(), true);

    r.buttonClicked (&r.recordButton);
    EXPECT_FALSE (f.engine.isRecording());
    ASSERT_EQ (f.log->count ("Error"), 1);
    EXPECT_EQ (f.log->shown.back().message, "Unable to write on disk.\nThe folder " + base.getChildFile ("inner/Track").getFullPathName()
                                                 + " could not be made (Not a directory).");
    EXPECT_TRUE (r.recordButton.isEnabled());
    EXPECT_FALSE (r.stopButton.isEnabled());
    EXPECT_EQ (base.loadFileAsString(), "a file, not a folder");
    base.deleteFile();
}

TEST (MainComponentTake, FilesThatCannotBeCreatedAreNamedAndTheOthersStillRecord)
{
    const auto folder = takeFolder ("Track");
    folder.deleteRecursively();
    // A folder in the way of Track02.wav, holding a file so it can't simply be deleted.
    folder.getChildFile ("Track02.wav").getChildFile ("keep").create();

    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 1, 2 });
    f.log->answers = { true };   // "Track02.wav" exists (as a folder): replace it
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    ASSERT_EQ (f.log->count ("Error"), 1);
    EXPECT_TRUE (f.log->shown.back().message.contains ("Track02.wav"));
    EXPECT_FALSE (f.log->shown.back().message.contains ("Track01.wav"));

    f.pumpTone (1500);
    r.stopRecording (false);
    // No rate was chosen in this test, so the expected one is taken from the open device.
    expectToneFile (folder.getChildFile ("Track01.wav"), 0, 16, (int) f.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 1500);
    expectToneFile (folder.getChildFile ("Track03.wav"), 2, 16, (int) f.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 1500);
    folder.deleteRecursively();
}

// What happened to the take's timeline is listed under the channel strip once the take's files
// are closed, never during the take and never in a box; the next take starts with no list.
TEST (MainComponentTake, TimelineEventsAreListedOnceTheTakeIsClosed)
{
    WindowFixture f;
    auto& r = *f.ui;
    const auto take = WindowFixture::recordingsFolder().getChildFile ("Away");
    take.deleteRecursively();
    r.prefixEditor.setText ("Away", true);
    f.startTake ({ 0, 2, 7 });
    ASSERT_TRUE (f.engine.isRecording());

    // At 48000 Hz 4800 frames last 0.1 s, so the input drops out at 00:00:00.1 and returns at
    // 00:00:00.2, the times listed at the end.
    f.pumpTone (4800);
    f.device().setInputConnected (2, false);
    f.pumpTone (4800);
    f.device().setInputConnected (2, true);
    f.pumpTone (4800);
    // Lets pending messages reach the window first; otherwise a list shown too early could go
    // unnoticed by the next check.
    runMessagesFor (100);
    EXPECT_FALSE (r.takeEvents.isVisible());   // the take is not interrupted

    r.buttonClicked (&r.stopButton);
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_TRUE (f.log->shown.empty());
    EXPECT_TRUE (r.takeEvents.isVisible());
    EXPECT_EQ (r.takeEvents.getText(), "00:00:00.1  input 3 has no connection: it records silence\n"
                                       "00:00:00.2  input 3 is connected again");

    // File 03 is silent exactly while its input had no connection.
    const auto wav = WavFile::read (take.getChildFile ("Away03.wav"));
    // The silent stretch is written rather than skipped: 14400 frames, as long as if the input had
    // stayed connected.
    ASSERT_EQ (wav.numFrames(), 3 * 4800);
    for (size_t n = 0; n < wav.samples.size(); ++n)
    {
        const bool away = n >= 4800 && n < 9600;
        // The tone is compared at the absolute position n, so after the gap it must resume at
        // sample 9600 and not where it broke off. The loop ends at the first mismatch instead of
        // reporting thousands.
        if (wav.samples[n] != (away ? 0 : WavFile::expectedCode (tone::sample (n, 2), 16)))
            FAIL() << "sample " << n;
    }

    f.log->answers.push_back (true);   // over the last take's files
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    EXPECT_FALSE (r.takeEvents.isVisible());
    r.stopRecording (false);
    take.deleteRecursively();
}

// The device stops sending blocks in the middle of a take: within the timeout the take ends by
// itself, the alert names the device, and the files are whole up to the last block.
TEST (MainComponentTake, ADeviceThatStopsEndsTheTakeWithAnAlertNamingIt)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.engine.setDeviceLossTimeout (300);
    const auto take = WindowFixture::recordingsFolder().getChildFile ("Lost");
    take.deleteRecursively();
    r.prefixEditor.setText ("Lost", true);
    f.startTake ({ 0, 1 });
    ASSERT_TRUE (f.engine.isRecording());
    // No call takes the device away. The loss consists of no further blocks being pumped after
    // these 9600 frames.
    f.pumpTone (9600);

    // The message loop has to run for the alert to appear. The limit of 5000 leaves ample room
    // beyond the timeout of 300.
    ASSERT_TRUE (runMessagesUntil ([&] { return f.log->count ("Device lost") > 0; }, 5000));
    EXPECT_EQ (f.log->shown.back().message, "The input device \"Test - Eight\" stopped delivering audio.\n"
                                            "The recording stopped; its files hold everything up to then.");
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_FALSE (f.engine.isRecording());
    EXPECT_TRUE (r.recordButton.isEnabled());
    expectToneFile (take.getChildFile ("Lost02.wav"), 1, 16, 48000, 9600);
    take.deleteRecursively();
}
