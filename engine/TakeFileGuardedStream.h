#pragma once

#include "engine/TakeFileWriter.h"

namespace engine
{
// Stands between the writer and the file. Once a write, a write-out or a sync has failed, nothing
// more reaches the file: the framework's file stream, whose writes are refused once it has failed,
// would still lay down parts of a later header rewrite over the start of the file. Writes are
// then dropped instead, and the positions sought are only kept, so that the file keeps the last
// header that reached it whole; close() then makes that header count what the file holds.
class TakeFileWriter::GuardedStream final : public juce::OutputStream
{
public:
    explicit GuardedStream (TakeFileWriter& w) : writer (w), target (*w.stream) {}

    juce::int64 getPosition() override { return writer.streamFailed ? position : target.getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! writer.streamFailed)
            check (target.setPosition (newPosition));   // writes out the buffer first

        position = newPosition;
        return true;   // once failed, nothing is written anywhere
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (writer.streamFailed)
            return dropped (numBytes);

        return check (target.write (data, numBytes));
    }

    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override
    {
        if (writer.streamFailed)
            return dropped (numBytes);

        return check (target.writeRepeatedByte (byte, numBytes));
    }

    void flush() override
    {
        if (! writer.streamFailed)
            check (target.getStatus().wasOk());   // the writer never calls it; sync() syncs
    }

    bool sync()
    {
        if (writer.streamFailed)
            return false;

        const auto result = target.sync();
        if (result.failed())
            failWith (result.getErrorMessage());

        return ! writer.streamFailed;
    }

private:
    // A write the file stream took only in part leaves no error behind in it.
    bool check (bool ok)
    {
        if (! ok || target.getStatus().failed())
            failWith (target.getStatus().failed() ? target.getStatus().getErrorMessage() : juce::String());

        return ! writer.streamFailed;
    }

    void failWith (const juce::String& error)
    {
        if (! writer.streamFailed)
            position = target.getPosition();

        writer.streamFailed = true;
        if (writer.streamError.isEmpty())
            writer.streamError = error;
    }

    bool dropped (size_t numBytes)
    {
        position += (juce::int64) numBytes;
        return false;
    }

    TakeFileWriter& writer;
    TakeFileStream& target;
    juce::int64 position = 0;
};
}
