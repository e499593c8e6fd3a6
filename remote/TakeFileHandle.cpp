/*
 * Opens a take's files for sending, going down one descriptor at a time: the takes folder, the
 * take's folder in it, then the file. Each step is made relative to the descriptor before it, so a
 * rename along the path can't lead a later step elsewhere. Both open() and openAll() check names
 * before touching the disk and go through openIn(), which hands the descriptor to a TakeFileHandle
 * that closes it when its last holder lets go.
 */
#include "remote/TakeFileHandle.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/TakeNaming.h"

namespace remote
{
    namespace
    {
        // A descriptor closed when it goes out of scope.
        struct Descriptor
        {
            int fd = -1;
            explicit Descriptor (int d) : fd (d) {}
            ~Descriptor() { if (fd >= 0) ::close (fd); }
            // Hands the descriptor on: the destructor then finds -1 and closes nothing.
            int release() { return std::exchange (fd, -1); }
            Descriptor (const Descriptor&) = delete;
            Descriptor& operator= (const Descriptor&) = delete;
        };

        // The take's folder, one level under the takes folder, not through a link.
        int openTakeFolder (const juce::File& folder, const juce::String& take)
        {
            if (! engine::isTakeName (take))
                return -1;
            // No O_NOFOLLOW here: the takes folder itself may be reached through a link, what lies
            // below it may not.
            const Descriptor root (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (root.fd < 0)
                return -1;
            // The result outlives `root`, which closes on return.
            return ::openat (root.fd, take.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }

        std::shared_ptr<const TakeFileHandle> openIn (int takeFolder, const juce::String& take, const juce::String& name)
        {
            if (! engine::isTakeFileName (take, name))
                return nullptr;
            Descriptor file (::openat (takeFolder, name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat info {};
            if (file.fd < 0 || ::fstat (file.fd, &info) != 0 || ! S_ISREG (info.st_mode))
                return nullptr;
            // Reads of a regular file never wait on the flag; it is cleared all the same.
            (void) ::fcntl (file.fd, F_SETFL, ::fcntl (file.fd, F_GETFL) & ~O_NONBLOCK);
            return std::make_shared<const TakeFileHandle> (file.release(), (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec, name);
        }
    }

    TakeFileHandle::TakeFileHandle (int d, juce::int64 size, juce::int64 m, juce::String n)
        : fd (d), bytes (size), modified (m), fileName (std::move (n))
    {
    }

    TakeFileHandle::~TakeFileHandle()
    {
        ::close (fd);
    }

    std::shared_ptr<const TakeFileHandle> TakeFileHandle::open (const juce::File& folder, const juce::String& take, const juce::String& name)
    {
        if (! engine::isTakeFileName (take, name))
            return nullptr;
        const Descriptor takeFolder (openTakeFolder (folder, take));
        return takeFolder.fd >= 0 ? openIn (takeFolder.fd, take, name) : nullptr;
    }

    std::vector<std::shared_ptr<const TakeFileHandle>> TakeFileHandle::openAll (const juce::File& folder, const juce::String& take)
    {
        std::vector<std::shared_ptr<const TakeFileHandle>> files;
        Descriptor takeFolder (openTakeFolder (folder, take));
        if (takeFolder.fd < 0)
            return files;

        // The names from the folder the files are opened in (its own descriptor, duplicated for
        // the listing, which closes it).
        std::vector<juce::String> names;
        if (const int listed = ::dup (takeFolder.fd); listed >= 0)
        {
            // Only on success does the listing own `listed`; otherwise it has to be closed by
            // hand.
            if (DIR* listing = ::fdopendir (listed))
            {
                while (const auto* entry = ::readdir (listing))
                    if (const auto name = juce::String::fromUTF8 (entry->d_name); engine::isTakeFileName (take, name))
                        names.push_back (name);
                ::closedir (listing);
            }
            else
            {
                ::close (listed);
            }
        }
        // Length first, then text: after a common start, 9 (one character) comes before 10 (two),
        // where text order alone would put 10 first.
        std::sort (names.begin(), names.end(), [] (const auto& a, const auto& b)
                   { return a.length() != b.length() ? a.length() < b.length() : a < b; });

        // A file removed or replaced by a link since the listing gives nullptr and is left out, so
        // the result may be shorter than `names` but holds no null.
        for (const auto& name : names)
            if (auto file = openIn (takeFolder.fd, take, name))
                files.push_back (std::move (file));
        return files;
    }
}
