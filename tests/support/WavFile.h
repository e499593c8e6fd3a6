#pragma once

#include <cstdint>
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
