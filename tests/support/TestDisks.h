#pragma once

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sys/mount.h>

// File systems of the tests' own, for the disk's faults. Mounting needs root (the tests run as
// root here); a test whose disk could not be made skips, unless BRIVEL_REQUIRE_DISK_FAULTS=1
// (set by CI, which runs as root) makes that a failure.
inline void requireTestDisk (bool made, const juce::String& what)
{
    if (! made && juce::SystemStats::getEnvironmentVariable ("BRIVEL_REQUIRE_DISK_FAULTS", {}) == "1")
        ADD_FAILURE() << what << " could not be made (BRIVEL_REQUIRE_DISK_FAULTS=1: this machine must run the disk's faults)";
}

// A small tmpfs: fills up after `size`.
struct SmallDisk
{
    explicit SmallDisk (const char* size)
        : folder (juce::File::createTempFile ("smalldisk"))
    {
        folder.createDirectory();
        const juce::String options = juce::String ("size=") + size;
        mounted = mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        requireTestDisk (mounted, "a small tmpfs");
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

// An ext4 file system on a loop device, mounted to turn read-only on an error, as the kernel does
// with a failing disk. goReadOnly() raises such an error while files are open; freeze() makes
// every write wait, as a disk that has stopped answering, until thaw().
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
        requireTestDisk (mounted, "an ext4 file system on a loop device");
    }

    ~LoopDisk()
    {
        thaw();
        if (mounted)
            [[maybe_unused]] const int unmounted = std::system (("umount " + folder.getFullPathName().quoted()).toRawUTF8());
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

    bool freeze()
    {
        frozen = mounted && std::system (("fsfreeze -f " + folder.getFullPathName().quoted()).toRawUTF8()) == 0;
        return frozen;
    }

    void thaw()
    {
        if (frozen)
            [[maybe_unused]] const int thawed = std::system (("fsfreeze -u " + folder.getFullPathName().quoted()).toRawUTF8());
        frozen = false;
    }

    // Freezes the disk for its own life: declared after what writes to the disk, it thaws first,
    // also when a test fails half way.
    struct Frozen
    {
        explicit Frozen (LoopDisk& d) : disk (d), ok (d.freeze()) {}
        ~Frozen() { disk.thaw(); }
        LoopDisk& disk;
        const bool ok;
    };

    juce::File image, folder;
    juce::String device;
    bool mounted = false;
    bool frozen = false;
};
