#include "engine/WavHeaderLayout.h"

#include <cstring>

#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"

namespace engine
{
namespace
{
    // The framework's writer, given any metadata, also adds chunks nobody asked for (a sampler
    // chunk with a unity note of 60 that libsndfile finds malformed): of its chunks between the fmt
    // and the data chunks only the bext chunk stays. `header` is one isPaddedRiffHeader() accepts.
    void keepOnlyBext (juce::MemoryBlock& header)
    {
        constexpr size_t firstAfterFormat = 96;   // the fmt chunk at 72, 16 bytes long
        const auto dataAt = header.getSize() - 8;
        size_t at = firstAfterFormat;
        size_t removed = 0;

        while (at + 8 <= dataAt - removed)
        {
            const auto* chunk = static_cast<const char*> (header.getData()) + at;
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (chunk + 4);
            const auto whole = 8 + size + (size & 1);
            if (whole > dataAt - removed - at)
                break;   // not one of the framework's: left as it is

            if (std::memcmp (chunk, "bext", 4) == 0)
            {
                at += whole;
                continue;
            }

            header.removeSection (at, whole);
            removed += whole;
        }

        const auto riffSize = juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + 4) - (juce::uint32) removed;
        const auto riffSize32 = juce::ByteOrder::swapIfBigEndian (riffSize);
        std::memcpy (static_cast<char*> (header.getData()) + 4, &riffSize32, 4);
    }
}

juce::MemoryBlock riffHeaderFor (double sampleRate, int bitsPerSample, const juce::StringPairArray& metadata,
                                 const juce::MemoryBlock& chunks)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // The framework's WAV writer lays out the header, for no audio yet, in memory.
    juce::MemoryBlock header;
    {
        auto* memory = new juce::MemoryOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> layout (wav.createWriterFor (memory, sampleRate, 1, bitsPerSample, metadata, 0));

        if (layout == nullptr)
            delete memory;   // not taken by a writer that was never made
        else
            header = juce::MemoryBlock (memory->getData(), memory->getDataSize());
    }

    if (! isPaddedRiffHeader (header))
        return {};

    keepOnlyBext (header);

    // Our chunks go last before the data chunk; the RIFF size grows by them.
    if (! chunks.isEmpty())
    {
        jassert ((chunks.getSize() & 1) == 0);
        header.insert (chunks.getData(), chunks.getSize(), header.getSize() - 8);
        const auto riffSize = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + 4)
                              + (juce::int64) chunks.getSize();
        const auto riffSize32 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) riffSize);
        std::memcpy (static_cast<char*> (header.getData()) + 4, &riffSize32, 4);
    }
    return header;
}

bool isPaddedRiffHeader (const juce::MemoryBlock& riff)
{
    if (riff.getSize() < 104)
        return false;

    // PCM, or IEEE float for 32 bits, as the framework writes them.
    juce::MemoryInputStream in (riff, false);
    in.setPosition (72);
    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("fmt ") || in.readInt() != 16)
        return false;
    const auto format = in.readShort();
    in.setPosition (94);
    const auto bits = in.readShort();
    return format == (short) wavPcmFormat || (format == (short) wavFloatFormat && bits == 32);
}

juce::MemoryBlock rf64HeaderFrom (const juce::MemoryBlock& riff, juce::int64 riffSize, juce::int64 dataBytes)
{
    juce::MemoryInputStream fmt (riff, false);
    fmt.setPosition (82);
    const auto channels = fmt.readShort();
    const auto rate = fmt.readInt();
    const auto bytesPerSecond = fmt.readInt();
    const auto blockAlign = fmt.readShort();
    const auto bits = fmt.readShort();
    fmt.setPosition (80);
    const auto format = fmt.readShort();
    // The extensible form's sub-format: the plain form's format tag in the first bytes of the
    // same GUID (KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT), as the framework writes them.
    const juce::uint8 subFormat[] = { (juce::uint8) format, (juce::uint8) ((juce::uint16) format >> 8), 0, 0, 0, 0, 0x10, 0,
                                      0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

    juce::MemoryOutputStream out (riff.getSize());
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    out.writeInt64 (riffSize);
    out.writeInt64 (dataBytes);
    out.writeRepeatedByte (0, 12);
    out.write ("fmt ", 4);
    out.writeInt (40);
    out.writeShort ((short) wavExtensibleFormat);
    out.writeShort (channels);
    out.writeInt (rate);
    out.writeInt (bytesPerSecond);
    out.writeShort (blockAlign);
    out.writeShort (bits);
    out.writeShort (22);
    out.writeShort (bits);
    out.writeInt (0);
    out.write (subFormat, sizeof (subFormat));
    out.write (static_cast<const char*> (riff.getData()) + 96, riff.getSize() - 104);   // the chunks after fmt
    out.write ("data", 4);
    out.writeInt (-1);
    return out.getMemoryBlock();
}
}
