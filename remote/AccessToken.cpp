#include "remote/AccessToken.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remote
{
    bool isLoopbackAddress (const juce::String& address)
    {
        const auto host = address.startsWithChar ('[') ? address.upToFirstOccurrenceOf ("]", true, false)
                                                       : address.upToLastOccurrenceOf (":", false, false);
        return host.startsWith ("127.") || host == "[::1]" || host == "localhost";
    }

    juce::String loadOrMakeAccessToken (const juce::File& file, bool& made, juce::String& failure)
    {
        made = false;

        if (file.existsAsFile())
        {
            const auto token = file.loadFileAsString().trim();
            if (token.length() < 32 || ! token.containsOnly ("0123456789abcdef"))
            {
                failure = file.getFullPathName() + " does not hold an access token (remove it to have a new one made)";
                return {};
            }
            return token;
        }

        if (! file.getParentDirectory().createDirectory())
        {
            failure = "the folder " + file.getParentDirectory().getFullPathName() + " could not be made";
            return {};
        }

        unsigned char random[32];
        if (getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
        {
            failure = "no random numbers for the access token";
            return {};
        }
        const auto token = juce::String::toHexString (random, (int) sizeof (random), 0);

        // Made with the owner's permissions only, whatever the umask.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0)
        {
            failure = file.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return {};
        }
        const auto text = (token + "\n").toStdString();
        const bool written = fchmod (fd, S_IRUSR | S_IWUSR) == 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size()
                             && fsync (fd) == 0;
        ::close (fd);
        if (! written)
        {
            (void) file.deleteFile();
            failure = file.getFullPathName() + " could not be written";
            return {};
        }

        made = true;
        return token;
    }
}
