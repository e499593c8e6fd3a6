#include "engine/TakeFileRepair.h"

#include "engine/ThreadRole.h"
#include "engine/WavHeaderLayout.h"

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

bool claimWholeFile (const juce::File& wavFile)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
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

bool matchHeaderToData (const juce::File& wavFile, bool* changed, juce::int64 maxFrames, juce::int64* frames)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (changed != nullptr)
        *changed = false;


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
