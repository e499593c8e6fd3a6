#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

namespace ceiling
{
    // What reading a take's files back found.
    struct Check
    {
        bool clean = true;
        std::int64_t frames = -1;          // every file's length, when they are equal
        bool equalLengths = true;
        std::int64_t firstFrame = -1;      // the device frame of the files' first sample
        std::int64_t wrongSamples = 0;
        juce::String fault;                // the first fault seen

        void fail (const juce::String& what)
        {
            if (fault.isEmpty())
                fault = what;
            clean = false;
        }
    };

    // Checks one mono 24-bit file of `channel` against the ramp; its first sample fixes the
    // frame it starts at, which must be the same for every file. `block` is the buffer the file
    // is read into, kept from one file to the next.
    void checkFile (const juce::File& file, int channel, juce::MemoryBlock& block, Check& check);
}
