/*
 * Keeps a random access token in a file: it reads the token back when the file passes the checks,
 * makes one when there is no file, and replaces it on request. Both ways of making one go through
 * writeNewToken(), which creates a file that must not exist yet. Failures come back as an empty
 * token with a sentence in `failure`, which often ends with the command that makes a new token.
 */
#include "remote/AccessToken.h"

#include <BuildSettings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remote
{
    namespace
    {
        juce::String userName (uid_t uid)
        {
            // An account can own files without having a name in the user database; its number is
            // shown then.
            if (const auto* entry = getpwuid (uid))
                return entry->pw_name;
            return "uid " + juce::String ((int) uid);
        }

        juce::String newTokenHint()
        {
            return juce::String ("have a new one made with \"") + BuildSettings::programName + " serve --new-token\"";
        }

        // Why an open token file is not to be trusted (empty: it is the user's own and private).
        juce::String refusal (const juce::File& file, const struct stat& info)
        {
            const auto path = file.getFullPathName();
            // The order matters for the advice given: the kind of file first, then its owner, then
            // its mode, so that chmod is suggested only to someone who owns the file.
            if (! S_ISREG (info.st_mode))
                return path + " is not a plain file: remove it, or " + newTokenHint();
            if (info.st_uid != geteuid())
                return path + " belongs to " + userName (info.st_uid) + ", not to " + userName (geteuid())
                       + " who runs serve: give it to them (chown " + userName (geteuid()) + " " + path.quoted() + "), or " + newTokenHint();
            // The mask covers the group's and others' bits: 0644 leaves 0044 and is refused, 0600
            // leaves nothing and passes.
            if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            {
                char mode[8];
                std::snprintf (mode, sizeof (mode), "%04o", (unsigned) (info.st_mode & 07777));
                return path + " may be read or changed by others (mode " + juce::String (mode) + "): make it owner-only (chmod 600 " + path.quoted()
                       + "), or " + newTokenHint();
            }
            return {};
        }

        // A new random token, written owner-only (whatever the umask) to `path`, created there.
        juce::String writeNewToken (const juce::String& path, juce::String& failure)
        {
            unsigned char random[32];
            if (getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
            {
                failure = "no random numbers for the access token";
                return {};
            }
            // 32 bytes become 64 lower-case hex digits with no spaces between them, the alphabet
            // loadOrMakeAccessToken() accepts.
            const auto token = juce::String::toHexString (random, (int) sizeof (random), 0);

            // O_EXCL makes the call fail if anything already stands at the path, so this never
            // writes into an existing file.
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            if (fd < 0)
            {
                failure = path + ": " + juce::String (std::strerror (errno));
                return {};
            }
            const auto text = (token + "\n").toStdString();
            // The umask can take bits away from the mode given to open(), so fchmod() sets it
            // outright. The token counts as written only after the whole text went out and fsync()
            // succeeded.
            const bool written = fchmod (fd, S_IRUSR | S_IWUSR) == 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size()
                                 && fsync (fd) == 0;
            ::close (fd);
            if (! written)
            {
                (void) ::unlink (path.toRawUTF8());
                // The partial file is removed above, or the next start would find it and refuse it
                // as no token.
                failure = path + " could not be written";
                return {};
            }
            return token;
        }

        bool makeFolder (const juce::File& file, juce::String& failure)
        {
            if (file.getParentDirectory().createDirectory())
                return true;
            failure = "the folder " + file.getParentDirectory().getFullPathName() + " could not be made";
            return false;
        }
    }

    juce::String loadOrMakeAccessToken (const juce::File& file, bool& made, juce::String& failure)
    {
        made = false;
        const auto path = file.getFullPathName();

        // Opened without following a link, then checked through the open file: what is checked
        // is what is read.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        // Only a missing file leads on to making one; any other error is reported and the file is
        // left alone. O_NONBLOCK in the open keeps a named pipe at this path from holding the call
        // until a writer comes.
        if (fd >= 0 || errno != ENOENT)
        {
            if (fd < 0)
            {
                // ELOOP is how O_NOFOLLOW reports that the last part of the path is a link.
                failure = errno == ELOOP ? path + " is a symbolic link: remove it, or " + newTokenHint()
                                         : path + ": " + juce::String (std::strerror (errno));
                return {};
            }
            struct stat info {};
            juce::String problem = fstat (fd, &info) != 0 ? path + ": " + juce::String (std::strerror (errno)) : refusal (file, info);
            char text[256] {};
            const auto n = problem.isEmpty() ? ::read (fd, text, sizeof (text) - 1) : 0;
            ::close (fd);
            if (problem.isNotEmpty())
            {
                failure = problem;
                return {};
            }

            // A failed read gives -1, taken here as no text, which the length check then refuses.
            // trim() removes the newline written after the token.
            const auto token = juce::String (text, (size_t) juce::jmax ((ssize_t) 0, n)).trim();
            if (token.length() < 32 || ! token.containsOnly ("0123456789abcdef"))
            {
                failure = path + " does not hold an access token: " + newTokenHint();
                return {};
            }
            return token;
        }

        if (! makeFolder (file, failure))
            return {};
        const auto token = writeNewToken (path, failure);
        // False after a failure too, so `made` is true only together with a token.
        made = token.isNotEmpty();
        return token;
    }

    juce::String makeNewAccessToken (const juce::File& file, juce::String& failure)
    {
        if (! makeFolder (file, failure))
            return {};

        // Written beside it, then renamed over it: the old file, whatever it was, goes at once.
        const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + juce::String ((int) getpid()) + ".new");
        (void) ::unlink (temporary.getFullPathName().toRawUTF8());
        const auto token = writeNewToken (temporary.getFullPathName(), failure);
        if (token.isEmpty())
            return {};
        // The temporary file lies in the same folder, so the rename stays within one file system
        // and replaces the old name in one step. Until then the old token remains in place.
        if (::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            failure = file.getFullPathName() + ": " + juce::String (std::strerror (errno));
            (void) ::unlink (temporary.getFullPathName().toRawUTF8());
            return {};
        }
        return token;
    }
}
