#include "engine/TakeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/PcmConversion.h"
#include "engine/ThreadRole.h"
#include "engine/WavHeaderLayout.h"

namespace
{
    // Smaller than any chunk the disk thread writes, so chunks go to the file in one write each.
    constexpr size_t streamBufferBytes = 8192;
}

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

TakeFileWriter::TakeFileWriter (std::unique_ptr<TakeFileStream> fileStream, double rate, int bits, Cadence c)
    : stream (std::move (fileStream)),
      file (stream->getFile()),
      sampleRate (rate),
      bitsPerSample (bits),
      cadence (c),
      samplesSinceFlush (c.offsetSamples),
      samplesSinceSync (c.offsetSamples)
{
}

TakeFileWriter::~TakeFileWriter()
{
    if (! closed)
        (void) close();
}

bool TakeFileWriter::close()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! hasBegun() && ! failed)
        (void) begin();

    closed = true;

    // The header is completed (through the guard), then the file is closed.
    if (begun)
        writeHeader();

    guard.reset();
    stream.reset();

    if (streamFailed && ! failed)
        fail();   // the last header rewrite failed

    // After a failure the header may be one from before the last writes, or none the framework
    // could complete: it is made to count every whole sample that reached the file (at most
    // those offered). A full disk can fail even the final write-out without this writer hearing
    // of it, so every closed file gets its header checked against what it holds.
    if (failed && begun)
        (void) claimWholeFile (file);

    bool mended = false;
    juce::int64 held = -1;
    const bool consistent = matchHeaderToData (file, &mended, failed ? samplesOffered : -1, &held);

    if (consistent && held >= 0)
        samplesWritten = held;

    if (mended && ! failed)
    {
        failed = true;
        failureReason = reasonWithoutError();
    }

    return consistent && ! mended && ! failed;
}

namespace
{
    // Hands what the stream buffers to the file system (its setPosition() writes the buffer out)
    // without the sync of its flush(): a disk whose syncs fail still takes the writes that mend a
    // header. False when a write failed.
    bool writeOut (juce::FileOutputStream& out)
    {
        const auto at = out.getPosition();
        return out.setPosition (at == 0 ? 1 : 0) && out.setPosition (at) && out.getStatus().wasOk();
    }

    bool allZero (const char* from, const char* to)
    {
        return std::all_of (from, to, [] (char c) { return c == 0; });
    }

    // Left by an earlier version of this writer, whose stream let through what the framework's WAV
    // writer rewrote after a failed write: the zero bytes of the header's padding (its JUNK
    // chunk, or the tail of the ds64 chunk of an RF64 file) over the start of the file, and
    // nothing else. The rest of the header (the fmt chunk and the data or bext chunk after it, at
    // their fixed places) is intact; put the start back.
    void restoreZeroedHeaderStart (const juce::File& wavFile)
    {
        juce::MemoryBlock head;
        {
            juce::FileInputStream in (wavFile);
            if (in.failedToOpen() || in.readIntoMemoryBlock (head, 104) < 104)
                return;
        }

        const auto* d = static_cast<const char*> (head.getData());
        const bool chunkAfterFormat = std::memcmp (d + 96, "data", 4) == 0 || std::memcmp (d + 96, "bext", 4) == 0;
        const bool riff = allZero (d, d + 20) && std::memcmp (d + 72, "fmt ", 4) == 0;
        const bool rf64 = allZero (d, d + 12) && std::memcmp (d + 12, "ds64", 4) == 0 && std::memcmp (d + 48, "fmt ", 4) == 0;

        if (! chunkAfterFormat || ! (riff || rf64))
            return;

        juce::FileOutputStream out (wavFile);
        if (out.failedToOpen() || ! out.setPosition (0))
            return;

        out.write (rf64 ? "RF64" : "RIFF", 4);
        out.writeInt (rf64 ? -1 : 0);   // a RIFF file's size is set from the data below
        out.write ("WAVE", 4);

        if (riff)
        {
            out.write ("JUNK", 4);
            out.writeInt (52);
        }

        (void) writeOut (out);
    }

    // The chunks before the audio, as this writer lays them out.
    struct Layout
    {
        bool rf64 = false;
        juce::int64 ds64Position = -1;    // its contents
        juce::int64 formatPosition = -1;  // the fmt chunk's id
        juce::int64 dataPosition = -1;    // the data chunk's id
        juce::int64 fileSize = 0;
    };

    Layout readLayout (const juce::File& wavFile)
    {
        Layout layout;
        juce::FileInputStream in (wavFile);
        if (in.failedToOpen())
            return layout;

        layout.fileSize = in.getTotalLength();
        const int id = layout.fileSize >= 12 ? in.readInt() : 0;
        layout.rf64 = id == (int) juce::ByteOrder::littleEndianInt ("RF64");
        in.readInt();
        if ((id != (int) juce::ByteOrder::littleEndianInt ("RIFF") && ! layout.rf64) || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
            return layout;

        while (in.getPosition() + 8 <= layout.fileSize)
        {
            const auto chunkStart = in.getPosition();
            const int chunkId = in.readInt();
            const auto chunkSize = (juce::int64) (juce::uint32) in.readInt();

            if (chunkId == (int) juce::ByteOrder::littleEndianInt ("ds64"))
                layout.ds64Position = chunkStart + 8;
            else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("fmt "))
                layout.formatPosition = chunkStart;
            else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("data"))
            {
                layout.dataPosition = chunkStart;
                break;
            }

            in.setPosition (chunkStart + 8 + chunkSize + (chunkSize & 1));
        }

        return layout;
    }

    // A RIFF header in a file whose audio has grown past what its 32-bit sizes can count becomes
    // the RF64 header the framework's WAV writer would have written.
    bool writeRF64Header (juce::FileOutputStream& out, const Layout& layout, juce::int64 dataBytes)
    {
        juce::MemoryBlock riff;
        {
            juce::FileInputStream in (out.getFile());
            const auto headerSize = (size_t) (layout.dataPosition + 8);
            if (layout.formatPosition != 72 || layout.dataPosition < 96 || in.failedToOpen()
                || in.readIntoMemoryBlock (riff, (ssize_t) headerSize) != headerSize || ! isPaddedRiffHeader (riff))
                return false;   // not the plain PCM form the framework writes for mono
        }

        // The RIFF size is set again from the data below.
        const auto rf64 = rf64HeaderFrom (riff, layout.dataPosition + dataBytes, dataBytes);
        return out.setPosition (0) && out.write (rf64.getData(), rf64.getSize());
    }
}

bool TakeFileWriter::claimWholeFile (const juce::File& wavFile)
{
    restoreZeroedHeaderStart (wavFile);
    const auto layout = readLayout (wavFile);

    if (layout.dataPosition < 0 || (layout.rf64 && layout.ds64Position < 0))
        return false;

    const auto dataBytes = layout.fileSize - (layout.dataPosition + 8);
    juce::FileOutputStream out (wavFile);
    if (out.failedToOpen())
        return false;

    if (layout.rf64)
    {
        out.setPosition (layout.ds64Position + 8);
        out.writeInt64 (dataBytes);
    }
    else if (layout.dataPosition + dataBytes + 1 <= (juce::int64) 0xffffffffu)
    {
        out.setPosition (layout.dataPosition + 4);
        out.writeInt ((int) (juce::uint32) dataBytes);
    }
    else if (! writeRF64Header (out, layout, dataBytes))
    {
        return false;
    }

    return writeOut (out);
}

bool TakeFileWriter::matchHeaderToData (const juce::File& wavFile, bool* changed, juce::int64 maxFrames, juce::int64* frames)
{
    if (changed != nullptr)
        *changed = false;

    restoreZeroedHeaderStart (wavFile);

    juce::FileInputStream in (wavFile);
    if (in.failedToOpen())
        return false;

    const auto fileSize = in.getTotalLength();
    const int riffId = fileSize >= 12 ? in.readInt() : 0;
    const bool rf64 = riffId == (int) juce::ByteOrder::littleEndianInt ("RF64");

    if (riffId != (int) juce::ByteOrder::littleEndianInt ("RIFF") && ! rf64)
        return false;

    const auto riffSize = (juce::int64) (juce::uint32) in.readInt();
    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return false;

    // A file past 4 GiB (RF64) keeps its sizes in the ds64 chunk, and 0xffffffff in the others.
    juce::int64 ds64Position = -1, riffSize64 = 0, dataSize64 = 0;
    int blockAlign = 0;

    while (in.getPosition() + 8 <= fileSize)
    {
        const auto chunkStart = in.getPosition();
        const int chunkId = in.readInt();
        auto chunkSize = (juce::int64) (juce::uint32) in.readInt();

        if (rf64 && chunkId == (int) juce::ByteOrder::littleEndianInt ("ds64") && chunkSize >= 16)
        {
            ds64Position = chunkStart + 8;
            riffSize64 = in.readInt64();
            dataSize64 = in.readInt64();
        }
        else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            in.skipNextBytes (12);
            blockAlign = (int) (juce::uint16) in.readShort();
        }
        else if (chunkId == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            if (blockAlign <= 0 || (rf64 && ds64Position < 0))
                return false;

            if (rf64)
                chunkSize = dataSize64;

            const auto dataStart = chunkStart + 8;
            auto present = juce::jmin (chunkSize, fileSize - dataStart);
            if (maxFrames >= 0)
                present = juce::jmin (present, maxFrames * blockAlign);
            present -= present % blockAlign;

            // An odd-sized chunk is followed by one pad byte, which belongs to the file.
            auto padded = present + (present & 1);

            if (padded == present || dataStart + padded <= fileSize)
            {
                if (frames != nullptr)
                    *frames = present / blockAlign;

                if (present == chunkSize && dataStart + padded == fileSize && (rf64 ? riffSize64 : riffSize) == dataStart + padded - 8)
                    return true;   // already consistent
            }

            if (changed != nullptr)
                *changed = true;

            if (padded != present)
            {
                juce::FileOutputStream pad (wavFile);
                if (pad.failedToOpen() || ! pad.setPosition (dataStart + present))
                    return false;

                pad.writeByte (0);

                // A full disk may take no byte more: the last frame goes instead (frames of an
                // odd number of bytes), so that the data needs no pad.
                if (! writeOut (pad))
                {
                    present -= blockAlign;
                    padded = present;
                }
            }

            juce::FileOutputStream out (wavFile);
            if (out.failedToOpen())
                return false;

            if (frames != nullptr)
                *frames = present / blockAlign;

            const auto wholeRiffSize = dataStart + padded - 8;

            if (rf64)
            {
                out.setPosition (ds64Position);
                out.writeInt64 (wholeRiffSize);
                out.writeInt64 (present);
            }
            else
            {
                out.setPosition (4);
                out.writeInt ((int) (juce::uint32) wholeRiffSize);
                out.setPosition (chunkStart + 4);
                out.writeInt ((int) (juce::uint32) present);
            }

            // The sizes first, then the cut: in between, the header counts no more than the file
            // holds. The sync at the end may fail without undoing either.
            const bool mended = writeOut (out) && out.setPosition (dataStart + padded) && out.truncate().wasOk();
            out.flush();
            return mended;
        }

        in.setPosition (chunkStart + 8 + chunkSize + (chunkSize & 1));
    }

    return false;
}

void TakeFileWriter::writeHeader()
{
    // As the framework's writer does: the pad byte after audio of an odd size, then the header
    // with the sizes of the audio written (RF64 once it has passed 4 GiB).
    const auto dataBytes = samplesWritten * (bitsPerSample / 8);

    if ((dataBytes & 1) != 0)
        guard->writeByte (0);

    if (! guard->setPosition (0))
        return;

    // The framework's RIFF size for no audio, grown by the audio and its pad byte.
    const auto riffSize = emptyRiffSize + dataBytes + (dataBytes & 1);

    // RF64 once either size would not fit in 32 bits: the RIFF size (the header's chunks with the
    // audio) passes 4 GiB a little before the audio does.
    if (dataBytes >= ((juce::int64) 1 << 32) || riffSize > (juce::int64) 0xffffffffu)
    {
        const auto rf64 = rf64HeaderFrom (header, riffSize, dataBytes);
        guard->write (rf64.getData(), rf64.getSize());
        return;
    }

    // The RIFF header's two sizes, set in place.
    auto* bytes = static_cast<char*> (header.getData());
    const auto riffSize32 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) riffSize);
    const auto dataSize32 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) dataBytes);
    std::memcpy (bytes + 4, &riffSize32, 4);
    std::memcpy (bytes + header.getSize() - 4, &dataSize32, 4);
    guard->write (header.getData(), header.getSize());
}

bool TakeFileWriter::write (const float* samples, int numSamples, int* scratch, bool withCadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // Converted only for a writer that still writes; writePcm answers for the rest.
    auto* bytes = reinterpret_cast<juce::uint8*> (scratch);
    if (stillWrites() && numSamples > 0)
        convertToPcm (samples, bytes, numSamples, bitsPerSample);
    return writePcm (bytes, numSamples, withCadence);
}

bool TakeFileWriter::writePcm (const void* bytes, int numSamples, bool withCadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    jassert ((hasBegun() && ! closed) || failed);

    if (! stillWrites())
        return false;

    if (numSamples <= 0)
        return true;

    // The stream buffers less than a chunk, so each chunk reaches the file in one write; a
    // failure shows in the stream's status at the latest when its buffer is next written out.
    samplesOffered = samplesWritten + numSamples;
    if (! guard->write (bytes, (size_t) numSamples * (size_t) (bitsPerSample / 8)) || streamFailed)
    {
        fail();
        return false;
    }

    samplesWritten += numSamples;
    samplesSinceFlush += numSamples;
    samplesSinceSync += numSamples;

    if (withCadence && cadence.headerFlushSamples > 0 && samplesSinceFlush >= cadence.headerFlushSamples)
    {
        samplesSinceFlush = 0;

        // A header rewrite goes back to where the audio ends, as the framework's flush() does.
        const auto end = guard->getPosition();
        writeHeader();

        if (! guard->setPosition (end) || streamFailed)
        {
            fail();
            return false;
        }
    }

    if (withCadence && cadence.syncSamples > 0 && samplesSinceSync >= cadence.syncSamples)
    {
        samplesSinceSync = 0;
        if (! guard->sync())   // writes out the stream's buffer and syncs the file to the disk
        {
            fail();
            return false;
        }
    }

    return true;
}

void TakeFileWriter::fail()
{
    failed = true;

    failureReason = streamError.isNotEmpty() ? streamError : reasonWithoutError();
}

juce::String TakeFileWriter::reasonWithoutError() const
{
    // A write that the system took only in part, or a last write-out that failed unseen, leaves
    // no error behind: both happen when the disk has filled up.
    return file.getBytesFreeOnVolume() < (juce::int64) streamBufferBytes ? juce::String (std::strerror (ENOSPC))
                                                                         : juce::String ("the file could not be written");
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::open (const juce::File& file, double sampleRate, int bitsPerSample,
                                                      Cadence cadence)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto stream = std::make_unique<TakeFileStream> (file, streamBufferBytes);

    if (stream->failedToOpen())
        return nullptr;

    return std::make_unique<TakeFileWriter> (std::move (stream), sampleRate, bitsPerSample, cadence);
}

bool TakeFileWriter::begin (const juce::StringPairArray& metadata, const juce::MemoryBlock& chunks)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (hasBegun() || failed)
        return hasBegun();

    header = riffHeaderFor (sampleRate, bitsPerSample, metadata, chunks);
    if (header.isEmpty())
    {
        jassertfalse;   // not the layout this writer can grow into RF64
        fail();
        return false;
    }

    // The header's RIFF size for no audio, our chunks included.
    emptyRiffSize = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + 4);
    guard = std::make_unique<GuardedStream> (*this);
    begun = true;

    // Hand the header to the file system now, so its place on the disk is taken before the
    // take begins: on a disk that fills up later, every rewrite of it then lands in place.
    if (! guard->write (header.getData(), header.getSize()) || ! guard->setPosition (0)
        || ! guard->setPosition ((juce::int64) header.getSize()) || streamFailed)
    {
        fail();
        return false;
    }

    return true;
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                        Cadence cadence, const juce::StringPairArray& metadata,
                                                        const juce::MemoryBlock& chunks)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto writer = open (file, sampleRate, bitsPerSample, cadence);

    if (writer == nullptr || ! writer->begin (metadata, chunks))
        return nullptr;   // an empty file may remain

    return writer;
}
