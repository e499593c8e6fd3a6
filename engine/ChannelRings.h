#pragma once

#include <juce_core/juce_core.h>
#include <memory>

#include "engine/ThreadRole.h"

namespace engine
{
// One ring of float samples per recorded channel, all sharing one pair of indices: the audio
// thread puts every channel's block in at once and the disk thread takes the same span out of
// every ring, so every file of a take always holds the same number of samples.
//
// One writer thread (the audio thread) and one reader thread (the disk thread), lock-free.
class ChannelRings final
{
public:
    // Allocates the rings and writes every page of them, so that the audio thread never takes a
    // page fault on them. Call before the rings are handed to the audio thread.
    ChannelRings (int numChannels, int capacitySamples);

    int getNumChannels() const noexcept { return numChannels; }

    // Audio thread: the free span for numSamples, or false when it does not fit (an overflow).
    bool prepareToWrite (int numSamples, int& start1, int& size1, int& start2, int& size2) noexcept;
    void finishedWrite (int numSamples) noexcept { BRIVEL_ASSERT_AUDIO_THREAD fifo.finishedWrite (numSamples); }

    // Any thread: how many samples wait to be read (the positions are atomic; on any thread but the
    // disk thread it is a moment's reading).
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Disk thread.
    void prepareToRead (int numSamples, int& start1, int& size1, int& start2, int& size2) const noexcept;
    void finishedRead (int numSamples) noexcept { BRIVEL_ASSERT_DISK_THREAD fifo.finishedRead (numSamples); }

    // Either thread, within the span it was handed.
    float* channel (int index) noexcept { return storage.get() + (size_t) index * (size_t) stride; }

private:
    const int numChannels;
    const int stride;
    std::unique_ptr<float[]> storage;
    juce::AbstractFifo fifo;

    JUCE_DECLARE_NON_COPYABLE (ChannelRings)
};
}
