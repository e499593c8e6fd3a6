#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

#include "engine/ThreadRole.h"

namespace engine
{
// The last few seconds of every input of the running device, kept while the device runs so that
// a take can begin before Record (its pre-roll). One ring per input, all sharing one running
// count of the samples written since the device started; a sample's place in the rings is its
// count modulo the capacity.
//
// The audio thread writes every block; the disk thread copies out the pre-roll of a take that
// starts. The two never wait on one another: the audio thread simply writes over the oldest
// samples, and a copy checks afterwards that what it read was not written over meanwhile
// (copy() says so). A take's rings overflow before that can happen (see Recorder).
class InputHistory final
{
public:
    // Any thread but the audio thread: allocates the rings and writes every page of them, so that
    // the audio thread never takes a page fault on them.
    InputHistory (int numInputs, int capacitySamples);

    int getNumInputs() const noexcept { return numInputs; }
    int getCapacity() const noexcept { return capacity; }

    // The memory the rings take, in bytes. Any thread.
    static juce::int64 bytesFor (int numInputs, juce::int64 capacitySamples) noexcept
    {
        return (juce::int64) numInputs * capacitySamples * (juce::int64) sizeof (float);
    }

    // Audio thread: appends one block of every input (an input the device does not deliver gets
    // silence). `continuous`: the block follows the last one on the device's clock; when false
    // (the device's first block, frames skipped, a jump of its clock) what came before is no
    // longer the audio just before it, and the history starts again from this block.
    void write (const float* const* inputs, int numInputChannels, int numSamples, bool continuous) noexcept;

    // Audio thread: the count of samples written so far, and where the unbroken run of them that
    // ends there starts (the device's first block, or the last break of its clock).
    juce::int64 getWritten() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return written.load (std::memory_order_relaxed); }
    juce::int64 getUnbrokenSince() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return unbrokenSince; }

    // Disk thread: copies input `input`'s samples [from, from + numSamples) into `destination`.
    // False when some of them had been written over (or were never written) by the time the copy
    // ended: then what was copied is not that audio. The samples must have been written before
    // the calling thread learnt of them (a take's first block, published through its rings).
    bool copy (int input, juce::int64 from, int numSamples, float* destination) const noexcept;

private:
    const int numInputs;
    const int capacity;
    std::unique_ptr<float[]> storage;

    // Audio thread to the disk thread: `claimed` is raised before a block is written, `written`
    // after it. A copy that ends with `claimed` less than a ring's length past its first sample
    // read nothing that was being written over.
    std::atomic<juce::int64> claimed { 0 };
    std::atomic<juce::int64> written { 0 };
    juce::int64 unbrokenSince = 0;   // audio thread only

    JUCE_DECLARE_NON_COPYABLE (InputHistory)
};
}
