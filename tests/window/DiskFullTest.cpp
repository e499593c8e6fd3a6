#include <gtest/gtest.h>


#include "support/WindowFixture.h"
#include "support/WavFile.h"
#include "support/TestDisks.h"

namespace
{
    // Every track file is a valid WAV whose header counts exactly the frames it holds (at most
    // maxFrames), and those frames are the tone. All end at the same sample.
    void expectValidToneFiles (const juce::File& destination, juce::int64 maxFrames)
    {
        juce::int64 firstFileFrames = -1;

        for (int channel = 0; channel < 8; ++channel)
        {
            const auto file = destination.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav");
            const auto wav = WavFile::read (file);
            ASSERT_TRUE (wav.valid) << file.getFileName() << " (" << file.getSize() << " bytes)";
            EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size()) << file.getFileName();
            EXPECT_LE (wav.numFrames(), maxFrames);
            if (firstFileFrames < 0)
                firstFileFrames = wav.numFrames();
            EXPECT_EQ (wav.numFrames(), firstFileFrames) << file.getFileName() << ": the files end apart";
            for (size_t n = 0; n < wav.samples.size(); ++n)
                if (wav.samples[n] != WavFile::expectedCode (tone::sample (n, channel), 16))
                    FAIL() << file.getFileName() << " sample " << n;
        }
    }
}

// An eight-channel take running onto a 1 MB tmpfs of its own.
class DiskFull : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! disk.mounted)
            GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the full-disk path is not tested here";

        f.ui->folderEditor.setText (disk.folder.getFullPathName(), true);
        f.startTake ({ 0, 1, 2, 3, 4, 5, 6, 7 });
        ASSERT_TRUE (f.engine.isRecording());
    }

    SmallDisk disk { "1m" };
    WindowFixture f;
};

TEST_F (DiskFull, FailedWritesAreReportedWithTheReasonAndEveryFileStaysValid)
{
    auto& r = *f.ui;

    // 8 channels at 96 KB/s each fill 1 MB in about a second and a half of audio.
    juce::int64 pumped = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (f.log->count ("Disk write error") == 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        f.pumpTone (4800);
        pumped += 4800;
        runMessagesFor (20);
    }
    ASSERT_EQ (f.log->count ("Disk write error"), 1) << "the full disk went unnoticed";
    EXPECT_EQ (f.log->shown.back().message,
               "The recording stopped: writing to\n" + disk.folder.getChildFile ("Track").getFullPathName()
                   + "\nfailed (No space left on device).");
    EXPECT_FALSE (f.engine.isRecording());
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_TRUE (r.recordButton.isEnabled());

    // Each file's header matches the audio it holds, and that audio is the tone.
    expectValidToneFiles (disk.folder, pumped);
}

TEST_F (DiskFull, FillingUpWhileTheFilesAreClosedStillLeavesValidFiles)
{
    auto& r = *f.ui;

    // Two seconds wait in the rings (the disk holds about one); Stop writes them out, and the
    // user is told which files lost their end.
    f.pumpTone (2 * 48000);
    r.buttonClicked (&r.stopButton);
    ASSERT_TRUE (f.waitForRelease (20000));
    expectValidToneFiles (disk.folder, 2 * 48000);

    ASSERT_EQ (f.log->shown.size(), 1u);
    EXPECT_EQ (f.log->shown[0].title, "Files cut short");
    EXPECT_TRUE (f.log->shown[0].message.startsWith ("The end of the take did not reach these files (No space left on device):\n"))
        << f.log->shown[0].message;
    EXPECT_TRUE (f.log->shown[0].message.contains ("Track08.wav"));   // the last ones written found the disk full
}
