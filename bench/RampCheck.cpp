/*
 * Reads a recorded WAV file back and compares its samples with the ramp. The whole file is loaded,
 * its RIFF chunks are walked to the format and then the data, and the first sample gives the
 * device frame from which the later codes are predicted. Findings gather in the caller's Check:
 * the first file to reach its data sets the length and start frame that later files must match. So
 * one Check serves the files of one take.
 */
#include "bench/RampCheck.h"

#include <cstring>

#include "bench/Ramp.h"

namespace ceiling
{
    namespace
    {
        std::uint32_t u32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
        std::uint16_t u16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
    }
    void checkFile (const juce::File& file, int channel, juce::MemoryBlock& block, Check& check)
    {
        const auto name = file.getFileName();
        // loadFileAsData appends to the block, so without the reset the last file's bytes would
        // come first.
        block.reset();
        if (! file.loadFileAsData (block) || block.getSize() < 12)
            return check.fail (name + ": unreadable");

        const auto* d = static_cast<const std::uint8_t*> (block.getData());
        const size_t size = block.getSize();
        if ((std::memcmp (d, "RIFF", 4) != 0 && std::memcmp (d, "RF64", 4) != 0) || std::memcmp (d + 8, "WAVE", 4) != 0)
            return check.fail (name + ": not a WAV file");

        std::uint64_t ds64Data = 0;
        size_t p = 12;
        bool format = false;
        while (p + 8 <= size)
        {
            const std::uint32_t chunk = u32 (d + p + 4);
            // The data size is the second 64-bit field of ds64, low word first, hence 16 bytes
            // from the chunk's start.
            if (std::memcmp (d + p, "ds64", 4) == 0 && p + 24 <= size)
                ds64Data = (std::uint64_t) u32 (d + p + 16) | ((std::uint64_t) u32 (d + p + 20) << 32);
            else if (std::memcmp (d + p, "fmt ", 4) == 0 && p + 24 <= size)
            {
                if (u16 (d + p + 10) != 1 || u32 (d + p + 12) != (std::uint32_t) rate || u16 (d + p + 22) != 24)
                    return check.fail (name + ": not mono 24-bit at 48 kHz");
                format = true;
            }
            else if (std::memcmp (d + p, "data", 4) == 0)
            {
                if (! format)
                    return check.fail (name + ": data before its format");
                // A size of all ones says that the real one is in ds64, which must therefore have
                // come earlier.
                const std::uint64_t bytes = chunk == 0xffffffffu ? ds64Data : chunk;
                if (p + 8 + bytes > size)
                    return check.fail (name + ": its header counts more data than the file holds");
                const std::int64_t frames = (std::int64_t) (bytes / bytesPerSample);
                if (check.frames < 0)
                    check.frames = frames;
                else if (frames != check.frames)
                {
                    // A differing length doesn't end the check: the samples are still compared.
                    check.equalLengths = false;
                    check.fail (name + ": " + juce::String (frames) + " frames, another file " + juce::String (check.frames));
                }

                const std::uint8_t* s = d + p + 8;
                std::int64_t wrong = 0;
                std::int64_t first = -1;
                for (std::int64_t i = 0; i < frames; ++i, s += bytesPerSample)
                {
                    // The three bytes fill the top of a 32-bit word, so that shifting back down
                    // extends the sign: FF FF FF becomes -1.
                    const int code = (int) ((std::int32_t) ((std::uint32_t) s[0] << 8 | (std::uint32_t) s[1] << 16 | (std::uint32_t) s[2] << 24) >> 8);
                    if (i == 0)
                    {
                        // Inverts expectedCode. The added period keeps the result from being
                        // negative: channel 1 starts at 3635949, so code -4194303 gives -3635949,
                        // then frame 4752658. Frames are known only modulo the period, about 175
                        // s.
                        first = (((std::int64_t) code + centre - rampStart (channel)) % period + period) % period;
                        if (check.firstFrame < 0)
                            check.firstFrame = first;
                        else if (first != check.firstFrame)
                            check.fail (name + ": starts at frame " + juce::String (first) + ", another file at " + juce::String (check.firstFrame)
                                        + " (another channel's signal, or a lost or repeated start)");
                    }
                    if (code != expectedCode (channel, first + i))
                    {
                        // Only a file's first wrong sample is described; the rest are just
                        // counted.
                        if (wrong == 0)
                            check.fail (name + ": sample " + juce::String (i) + " is " + juce::String (code) + ", expected "
                                        + juce::String (expectedCode (channel, first + i)));
                        ++wrong;
                    }
                }
                check.wrongSamples += wrong;
                return;
            }
            // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
            p += 8 + chunk + (chunk & 1);
        }
        check.fail (name + ": no data chunk");
    }
}
