#include <gtest/gtest.h>

#include <sys/mount.h>

#include "support/RecorderFixture.h"
#include "support/WavFile.h"
#include "support/WriterStall.h"

namespace
{
    // A small tmpfs of its own, mounted for the test (the tests run as root here).
    struct SmallDisk
    {
        explicit SmallDisk (const char* size)
            : folder (juce::File::createTempFile ("smalldisk"))
        {
            folder.createDirectory();
            const juce::String options = juce::String ("size=") + size;
            mounted = mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        }

        ~SmallDisk()
        {
            if (mounted)
                umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
            folder.deleteRecursively();
        }

        juce::File folder;
        bool mounted = false;
    };

    // Every track file is a valid WAV whose header counts exactly the frames it holds (at most
    // maxFrames), and those frames are the tone.
    void expectValidToneFiles (const juce::File& destination, juce::int64 maxFrames)
    {
        for (int channel = 0; channel < 8; ++channel)
        {
            const auto file = destination.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav");
            const auto wav = WavFile::read (file);
            ASSERT_TRUE (wav.valid) << file.getFileName() << " (" << file.getSize() << " bytes)";
            EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size()) << file.getFileName();
            EXPECT_LE (wav.numFrames(), maxFrames);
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

        f.recorder->folderTB.setText (disk.folder.getFullPathName(), true);
        f.startTake ({ 0, 1, 2, 3, 4, 5, 6, 7 });
        ASSERT_TRUE (f.recorder->isRecording);
    }

    SmallDisk disk { "1m" };
    RecorderFixture f;
};

TEST_F (DiskFull, FailedWritesAreReportedAndEveryFileStaysValid)
{
    auto& r = *f.recorder;

    // 8 channels at 96 KB/s each fill 1 MB in about a second and a half of audio.
    juce::int64 pumped = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! r.diskWriteError && juce::Time::getMillisecondCounter() < deadline)
    {
        f.pumpTone (4800);
        pumped += 4800;
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (r.diskWriteError) << "the full disk went unnoticed";
    EXPECT_FALSE (r.isRecording);

    f.timerPasses (50);
    EXPECT_EQ (f.log->count ("Disk write error"), 1);
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_TRUE (r.recordButton.isEnabled());

    // Each file's header matches the audio it holds, and that audio is the tone.
    expectValidToneFiles (disk.folder, pumped);
}

TEST_F (DiskFull, FillingUpWhileTheFilesAreClosedStillLeavesValidFiles)
{
    auto& r = *f.recorder;

    // Two seconds wait in the writers' buffers (the disk holds about one); Stop writes them out.
    {
        WriterStall stall (r.recorderThread);
        f.pumpTone (2 * 48000);
        r.buttonClicked (&r.stopButton);
    }
    ASSERT_TRUE (f.waitForRelease (20000));
    EXPECT_FALSE (r.diskWriteError);   // the take had already ended: no alert about it

    expectValidToneFiles (disk.folder, 2 * 48000);
}

TEST (TakeFaults, DestinationRemovedDuringATakeEndsCleanly)
{
    const auto destination = juce::File::createTempFile ("removed");
    destination.createDirectory();

    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);
    r.folderTB.setText (destination.getFullPathName(), true);
    f.tick ({ 0, 1 });
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (r.isRecording);
    f.pumpTone (20000);

    destination.deleteRecursively();   // the files go on living until they are closed
    f.pumpTone (20000);
    r.buttonClicked (&r.stopButton);
    EXPECT_TRUE (f.waitForRelease());
    EXPECT_TRUE (r.recordButton.isEnabled());
    EXPECT_FALSE (destination.exists());   // nothing was written back in its place

    // The next take recreates the folder and records normally.
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (r.isRecording);
    f.pumpTone (1000);
    r.stopRecording (false);
    EXPECT_EQ (WavFile::read (destination.getChildFile ("Track/Track02.wav")).numFrames(), 1000);
    destination.deleteRecursively();
}
