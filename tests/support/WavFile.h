#pragma once

#include <cstdint>
#include <cstring>
#include <juce_core/juce_core.h>
#include <vector>

// The ids of a RIFF or RF64 file's chunks, in order; with `untilAudio`, those before the audio,
// "data" last (an RF64 file's data size is in its ds64 chunk, so only those can be walked).
inline juce::StringArray wavChunkIds (const juce::File& file, bool untilAudio = false)
{
    juce::StringArray ids;
    juce::FileInputStream in (file);
    in.setPosition (12);
    while (! in.isExhausted() && ! (untilAudio && ids.contains ("data")))
    {
        char id[5] {};
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        ids.add (id);
        in.setPosition (in.getPosition() + size + (size & 1));
    }
    return ids;
}

// The bytes of a RIFF or RF64 file (or its header) without its chunk `id` before the audio, the
// file's size (RIFF's, or the ds64 chunk's) less it: the framework writer's file as the take's
// writer leaves out the chunk it adds unasked.
inline void dropChunk (std::vector<char>& bytes, const char* id)
{
    auto u32 = [&] (size_t at) { juce::uint32 v = 0; std::memcpy (&v, bytes.data() + at, 4); return v; };
    for (size_t at = 12; at + 8 <= bytes.size() && std::memcmp (bytes.data() + at, "data", 4) != 0;)
    {
        const size_t whole = 8 + u32 (at + 4) + (u32 (at + 4) & 1);
        if (std::memcmp (bytes.data() + at, id, 4) != 0)
        {
            at += whole;
            continue;
        }
        bytes.erase (bytes.begin() + (std::ptrdiff_t) at, bytes.begin() + (std::ptrdiff_t) juce::jmin (at + whole, bytes.size()));
        if (std::memcmp (bytes.data(), "RF64", 4) == 0)
        {
            juce::int64 riff = 0;
            std::memcpy (&riff, bytes.data() + 20, 8);
            riff -= (juce::int64) whole;
            std::memcpy (bytes.data() + 20, &riff, 8);
        }
        else
        {
            const auto riff = u32 (4) - (juce::uint32) whole;
            std::memcpy (bytes.data() + 4, &riff, 4);
        }
        return;
    }
}

// A small reader of our own for plain PCM WAV files, independent of the writer under test.
struct WavFile
{
    bool valid = false;
    int numChannels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    juce::int64 dataBytes = 0;       // as the header says
    std::vector<int> samples;        // channel 0, sign-extended integer codes

    juce::int64 numFrames() const { return numChannels > 0 && bitsPerSample > 0 ? dataBytes / (numChannels * bitsPerSample / 8) : 0; }

    static WavFile read (const juce::File& file)
    {
        WavFile wav;
        juce::MemoryBlock block;
        if (! file.loadFileAsData (block) || block.getSize() < 12)
            return wav;

        const auto* d = static_cast<const std::uint8_t*> (block.getData());
        const size_t size = block.getSize();
        auto u16 = [d] (size_t p) { return (std::uint32_t) (d[p] | (d[p + 1] << 8)); };
        auto u32 = [d] (size_t p) { return (std::uint32_t) d[p] | ((std::uint32_t) d[p + 1] << 8) | ((std::uint32_t) d[p + 2] << 16) | ((std::uint32_t) d[p + 3] << 24); };

        if (std::memcmp (d, "RIFF", 4) != 0 || std::memcmp (d + 8, "WAVE", 4) != 0)
            return wav;

        size_t p = 12;
        bool haveFormat = false;
        while (p + 8 <= size)
        {
            const std::uint32_t chunkSize = u32 (p + 4);
            if (std::memcmp (d + p, "fmt ", 4) == 0 && p + 24 <= size)
            {
                wav.numChannels = (int) u16 (p + 10);
                wav.sampleRate = (int) u32 (p + 12);
                wav.bitsPerSample = (int) u16 (p + 22);
                haveFormat = true;
            }
            else if (std::memcmp (d + p, "data", 4) == 0 && haveFormat)
            {
                wav.dataBytes = chunkSize;
                const int bytes = wav.bitsPerSample / 8;
                const size_t end = juce::jmin (size, p + 8 + (size_t) chunkSize);
                for (size_t q = p + 8; q + (size_t) (bytes * wav.numChannels) <= end; q += (size_t) (bytes * wav.numChannels))
                {
                    std::int32_t v = 0;
                    for (int b = 0; b < bytes; ++b)
                        v |= (std::int32_t) d[q + (size_t) b] << (8 * b);
                    const int shift = 32 - 8 * bytes;
                    wav.samples.push_back ((int) ((std::int32_t) ((std::uint32_t) v << shift) >> shift));
                }
                wav.valid = true;
                return wav;
            }
            p += 8 + chunkSize + (chunkSize & 1);
        }
        return wav;
    }

    // The code the writer produces for a float sample at the given depth (the framework's
    // float-to-int conversion, then the top bits).
    static int expectedCode (float sample, int bits)
    {
        const double s = sample;
        const int full = s <= -1.0 ? std::numeric_limits<int>::min()
                       : s >= 1.0 ? std::numeric_limits<int>::max()
                                  : juce::roundToInt (std::numeric_limits<int>::max() * s);
        return full >> (32 - bits);
    }
};
