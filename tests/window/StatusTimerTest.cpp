#include <gtest/gtest.h>

#include "engine/Take.h"
#include "support/WindowFixture.h"
#include "support/WavFile.h"
#include "support/TestDisks.h"
#include "support/ToneFiles.h"

TEST (StatusTimer, EachDisplayIsRefreshedAtItsOwnCadence)
{
    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 1 });
    f.device().pump (4800, [] (int channel, juce::int64) { return channel == 3 ? 0.5f : 0.0f; });

    f.timerPasses (19);
    EXPECT_EQ (r.counter.text, "00:00:00.000");
    f.timerPasses (1);                               // 20th: the counter
    EXPECT_EQ (r.counter.text, "00:00:00.0");

    f.timerPasses (29);
    EXPECT_EQ (r.meters()[3]->getLevel(), 0.0f);
    f.timerPasses (1);                               // 50th: the meters
    EXPECT_NEAR (r.meters()[3]->getLevel(), 0.857f, 0.001f);
    EXPECT_EQ (r.meters()[0]->getLevel(), 0.0f);

    EXPECT_TRUE (r.diskPanel.diskSpaceLabel.getText().isEmpty());
    f.timerPasses (449);
    EXPECT_TRUE (r.diskPanel.diskSpaceLabel.getText().isEmpty());
    f.timerPasses (1);                               // 500th: the disk panel
    EXPECT_TRUE (r.diskPanel.diskSpaceLabel.getText().startsWith ("Disk space: "));
    EXPECT_EQ (r.diskPanel.numChannels, 2);
    EXPECT_EQ (r.diskPanel.bitDepth, 16);
    EXPECT_EQ (r.diskPanel.sampleRate, (float) r.sampleRateList.getSelectedId());
    EXPECT_EQ (r.diskPanel.location, r.recordFolder());
    EXPECT_EQ (r.diskPanel.location, juce::File (r.folderEditor.getText()));   // the folder shown, before any take

    // During a take the counter follows the clock from the take's start.
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    r.setTakeStart (juce::Time::getMillisecondCounter() - 65350);
    f.timerPasses (20);
    EXPECT_TRUE (r.counter.text.startsWith ("00:01:05.")) << r.counter.text;
    r.stopRecording (false);

    // After the take the counter holds its last time; the next take starts it from nought.
    f.timerPasses (40);
    EXPECT_TRUE (r.counter.text.startsWith ("00:01:05.")) << r.counter.text;
    f.log->answers.push_back (true);                 // over the last take's files
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    f.timerPasses (20);
    EXPECT_TRUE (r.counter.text.startsWith ("00:00:0")) << r.counter.text;
    r.stopRecording (false);
}

// A disk that stops answering (a frozen file system): the rings overflow, the window says so
// once and stops the take in the background; the files keep everything up to the overflow.
TEST (StatusTimer, OverflowGivesOneAlertAndOneBackgroundStop)
{
    LoopDisk disk;
    if (! disk.mounted)
        GTEST_SKIP() << "no loop device here (not root?): the stalled-disk path is not tested here";

    WindowFixture f;
    auto& r = *f.ui;
    r.folderEditor.setText (disk.folder.getFullPathName(), true);
    f.startTake ({ 0, 2, 7 });
    ASSERT_TRUE (f.engine.isRecording());

    {
        LoopDisk::Frozen frozen (disk);
        ASSERT_TRUE (frozen.ok);
        f.pumpTone ((int) (engine::Take::ringSeconds * 48000) + 48000);   // more than the rings hold
        ASSERT_TRUE (f.waitForHalt (5000));
        EXPECT_EQ (f.log->shown.back().message,
                   "There was an error while writing on disk.\nMake sure your disk is fast enough to record 3 channels.");
        EXPECT_FALSE (f.engine.isRecording());
        EXPECT_TRUE (r.closingOverlay.isVisible());     // the files are still being closed
        EXPECT_TRUE (r.recordButton.isEnabled());
    }
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_EQ (f.log->count ("Disk write error"), 1);

    juce::int64 frames = -1;
    for (int channel : { 0, 2, 7 })
    {
        const auto file = disk.folder.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav");
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid);
        if (frames < 0)
            frames = wav.numFrames();
        EXPECT_EQ (wav.numFrames(), frames);
        EXPECT_GE (frames, (juce::int64) (engine::Take::ringSeconds * 48000) - 512);
        expectToneFile (file, channel, 16, 48000, frames);
    }
}

// Stop shows the overlay at once and keeps it until every file is complete, however long the
// disk takes; the controls behind it are usable already.
TEST (StatusTimer, OverlayStaysUntilEveryFileIsComplete)
{
    LoopDisk disk;
    if (! disk.mounted)
        GTEST_SKIP() << "no loop device here (not root?): the stalled-disk path is not tested here";

    WindowFixture f;
    auto& r = *f.ui;
    r.folderEditor.setText (disk.folder.getFullPathName(), true);
    f.startTake ({ 1, 4 });
    ASSERT_TRUE (f.engine.isRecording());

    {
        LoopDisk::Frozen frozen (disk);
        ASSERT_TRUE (frozen.ok);
        f.pumpTone (96000);
        r.buttonClicked (&r.stopButton);
        EXPECT_TRUE (r.closingOverlay.isVisible());
        EXPECT_EQ (r.closingOverlay.getBounds(), f.window->getLocalBounds());
        EXPECT_TRUE (r.recordButton.isEnabled());
        EXPECT_TRUE (r.deviceList.isEnabled());
        runMessagesFor (300);
        EXPECT_TRUE (r.closingOverlay.isVisible());
        EXPECT_EQ (f.engine.getNumTakesClosing(), 1);
    }
    ASSERT_TRUE (f.waitForRelease());
    for (int channel : { 1, 4 })
        expectToneFile (disk.folder.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav"), channel, 16, 48000, 96000);
    EXPECT_TRUE (f.log->shown.empty());
}

// Two stops whose files close at different times: the overlay stays until the last has closed.
TEST (StatusTimer, OverlayStaysUntilTheLastOfTwoStoppedTakesHasClosed)
{
    LoopDisk first, second;
    if (! first.mounted || ! second.mounted)
        GTEST_SKIP() << "no loop devices here (not root?): overlapping closes are not tested here";

    WindowFixture f;
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 1 });

    r.folderEditor.setText (first.folder.getFullPathName(), true);
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    f.pumpTone (48000);
    LoopDisk::Frozen firstFrozen (first);
    ASSERT_TRUE (firstFrozen.ok);
    r.buttonClicked (&r.stopButton);

    r.folderEditor.setText (second.folder.getFullPathName(), true);
    r.buttonClicked (&r.recordButton);   // behind the overlay, as a click the test makes
    ASSERT_TRUE (f.engine.isRecording());
    f.pumpTone (48000);
    LoopDisk::Frozen secondFrozen (second);
    ASSERT_TRUE (secondFrozen.ok);
    r.buttonClicked (&r.stopButton);
    EXPECT_EQ (f.engine.getNumTakesClosing(), 2);

    first.thaw();
    ASSERT_TRUE (runMessagesUntil ([&] { return f.engine.getNumTakesClosing() == 1; }));
    runMessagesFor (200);
    EXPECT_TRUE (r.closingOverlay.isVisible()) << "hidden while the second take was still being closed";

    second.thaw();
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_EQ (f.engine.getNumTakesClosing(), 0);
    for (auto* disk : { &first, &second })
        for (int channel : { 0, 1 })
            EXPECT_EQ (WavFile::read (disk->folder.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav")).numFrames(), 48000);
}
