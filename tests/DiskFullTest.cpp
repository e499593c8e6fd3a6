#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

namespace
{
    // An ext4 file system of its own on a loop device, mounted to turn read-only on an error, as
    // the kernel does with a failing disk. goReadOnly() raises such an error while files are open.
    struct LoopDisk
    {
        LoopDisk()
            : image (juce::File::createTempFile (".img")), folder (juce::File::createTempFile ("loopdisk"))
        {
            folder.createDirectory();
            const auto img = image.getFullPathName().quoted(), dir = folder.getFullPathName().quoted();
            mounted = std::system (("truncate -s 64M " + img + " && mkfs.ext4 -q -F " + img + " >/dev/null 2>&1 && mount -o loop,errors=remount-ro "
                                    + img + " " + dir + " 2>/dev/null").toRawUTF8()) == 0;
            if (mounted)
            {
                juce::StringArray lines;
                lines.addLines (juce::File ("/proc/mounts").loadFileAsString());
                for (const auto& line : lines)
                    if (line.contains (" " + folder.getFullPathName() + " "))
                        device = line.upToFirstOccurrenceOf (" ", false, false).fromLastOccurrenceOf ("/", false, false);
            }
        }

        ~LoopDisk()
        {
            if (mounted)
                (void) std::system (("umount " + folder.getFullPathName().quoted()).toRawUTF8());
            folder.deleteRecursively();
            image.deleteFile();
        }

        juce::File trigger() const
        {
            return juce::File ("/sys/fs/ext4/" + device + "/trigger_fs_error");
        }

        bool goReadOnly() const
        {
            // A sysfs file: written in place (JUCE's replace would write a temporary file beside it).
            std::FILE* file = std::fopen (trigger().getFullPathName().toRawUTF8(), "w");
            if (file == nullptr)
                return false;
            const bool written = std::fputs ("1", file) >= 0;
            return std::fclose (file) == 0 && written;
        }

        juce::File image, folder;
        juce::String device;
        bool mounted = false;
    };
}

// The destination turns read-only mid-take (the kernel does this to a file system on a disk
// error; a chmod does nothing to files already open). The failed writes are reported as a disk
// write error and every file keeps a valid header over the audio it held at its last header
// rewrite, at most half a second before the failure.
TEST (TakeFaults, DestinationTurningReadOnlyMidTakeIsReportedAndTheFilesStayValid)
{
    LoopDisk disk;
    if (! disk.mounted || disk.device.isEmpty() || ! disk.trigger().existsAsFile())
        GTEST_SKIP() << "no loop device, ext4 or error trigger here (not root?): the read-only path is not tested here";

    RecorderFixture f;
    auto& r = *f.recorder;
    r.folderTB.setText (disk.folder.getFullPathName(), true);
    f.startTake ({ 0, 1, 2, 3, 4, 5, 6, 7 });
    ASSERT_TRUE (r.isRecording);

    // Two seconds of audio, fed a little faster than real time so the writer keeps up.
    for (int i = 0; i < 20; ++i)
    {
        f.pumpTone (4800);
        juce::Thread::sleep (20);
    }
    juce::Thread::sleep (300);
    ASSERT_TRUE (disk.goReadOnly());

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! r.diskWriteError && juce::Time::getMillisecondCounter() < deadline)
    {
        f.pumpTone (4800);
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (r.diskWriteError) << "the read-only destination went unnoticed";
    f.timerPasses (50);
    EXPECT_EQ (f.log->count ("Disk write error"), 1);
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_TRUE (r.recordButton.isEnabled());

    for (int channel = 0; channel < 8; ++channel)
    {
        const auto file = disk.folder.getChildFile ("Track").getChildFile ("Track0" + juce::String (channel + 1) + ".wav");
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid) << file.getFileName();
        EXPECT_GE (wav.numFrames(), 2 * 48000 - 48000 / 2) << file.getFileName();
        EXPECT_LE (wav.numFrames(), (juce::int64) wav.samples.size()) << file.getFileName();
        for (juce::int64 n = 0; n < wav.numFrames(); ++n)
            if (wav.samples[(size_t) n] != WavFile::expectedCode (tone::sample ((std::uint64_t) n, channel), 16))
                FAIL() << file.getFileName() << " sample " << n;
    }
}
