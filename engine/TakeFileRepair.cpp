#include "engine/TakeFileRepair.h"

#include <optional>

#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"
#include "engine/WavHeaderLayout.h"

namespace engine
{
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

    // The file's chunks as the bounded chunk reader walks them (engine/WavChunks.h): a file left
    // by a failure is read as any other file the program did not write. Nothing when it has no
    // header this can mend (an RF64 file keeps its sizes in its ds64 chunk, so needs one).
    std::optional<WavLayout> readLayout (const juce::File& wavFile)
    {
        juce::String problem;
        const auto in = ForeignFileStream::open (wavFile, problem);
        if (in == nullptr)
            return std::nullopt;

        auto layout = readWavLayout (*in);
        if (! layout.readable() || (layout.rf64 && ! layout.ds64))
            return std::nullopt;
        return layout;
    }

    // A RIFF header in a file whose audio has grown past what its 32-bit sizes can count becomes
    // the RF64 header the framework's WAV writer would have written.
    bool writeRF64Header (juce::FileOutputStream& out, const WavLayout& layout, juce::int64 dataBytes)
    {
        juce::MemoryBlock riff;
        {
            juce::FileInputStream in (out.getFile());
            const auto headerSize = (size_t) layout.audioAt;
            if (! layout.format || layout.format->at != 80 || layout.audioAt < 104 || in.failedToOpen()
                || in.readIntoMemoryBlock (riff, (ssize_t) headerSize) != headerSize || ! isPaddedRiffHeader (riff))
                return false;   // not the plain PCM form the framework writes for mono
        }

        // The RIFF size is set again from the data below.
        const auto rf64 = rf64HeaderFrom (riff, layout.audioAt + dataBytes, dataBytes);
        return out.setPosition (0) && out.write (rf64.getData(), rf64.getSize());
    }
}

bool claimWholeFile (const juce::File& wavFile)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto layout = readLayout (wavFile);
    if (! layout)
        return false;

    const auto dataPosition = layout->audioAt - 8;   // the data chunk's id
    const auto dataBytes = layout->fileBytes - layout->audioAt;
    juce::FileOutputStream out (wavFile);
    if (out.failedToOpen())
        return false;

    if (layout->rf64)
    {
        out.setPosition (layout->ds64->at + 8);
        out.writeInt64 (dataBytes);
    }
    else if (dataPosition + dataBytes + 1 <= (juce::int64) 0xffffffffu)
    {
        out.setPosition (dataPosition + 4);
        out.writeInt ((int) (juce::uint32) dataBytes);
    }
    else if (! writeRF64Header (out, *layout, dataBytes))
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

    const auto layout = readLayout (wavFile);
    if (! layout)
        return false;

    // A file past 4 GiB (RF64) keeps its sizes in the ds64 chunk, and 0xffffffff in the others.
    const bool rf64 = layout->rf64;
    const auto fileSize = layout->fileBytes;
    const auto blockAlign = (juce::int64) layout->bytesPerFrame();
    const auto dataStart = layout->audioAt;
    const auto chunkStart = dataStart - 8;
    const auto chunkSize = layout->claimedAudioBytes;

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

        if (present == chunkSize && dataStart + padded == fileSize && layout->claimedRiffBytes == dataStart + padded - 8)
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
        out.setPosition (layout->ds64->at);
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
}
