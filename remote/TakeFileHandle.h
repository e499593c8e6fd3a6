#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

// Take files as the web server sends them: each opened once, by its take's name and its own
// relative to the takes folder's descriptor, neither followed if it is a symbolic link
// (O_NOFOLLOW on each), without waiting on anything that is not a file (O_NONBLOCK: a FIFO or a
// device opens at once, and is refused), and kept only when fstat on that descriptor says it is a
// regular file. What is sent is read from that descriptor: what was looked at is what goes out,
// whatever is renamed or linked in its place meanwhile. Any thread but the audio thread.
namespace remote
{
    class TakeFileHandle final
    {
    public:
        ~TakeFileHandle();

        int descriptor() const noexcept { return fd; }
        juce::int64 size() const noexcept { return bytes; }          // as fstat told it at the opening
        juce::int64 modifiedSeconds() const noexcept { return modified; }
        const juce::String& name() const noexcept { return fileName; }

        // The file `name` of the take `take` in `folder`, where both are names the recorder gives
        // (isTakeName, isTakeFileName) and the file is a regular one; nullptr otherwise.
        static std::shared_ptr<const TakeFileHandle> open (const juce::File& folder, const juce::String& take, const juce::String& name);

        // Every file of the take that open() would give, by channel (the longer number is the
        // higher channel), all opened through one descriptor of the take's folder.
        static std::vector<std::shared_ptr<const TakeFileHandle>> openAll (const juce::File& folder, const juce::String& take);

        TakeFileHandle (int descriptor, juce::int64 size, juce::int64 modified, juce::String name);

    private:
        const int fd;
        const juce::int64 bytes;
        const juce::int64 modified;
        const juce::String fileName;

        JUCE_DECLARE_NON_COPYABLE (TakeFileHandle)
    };
}
