#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

#include "engine/ThreadRole.h"

namespace engine
{
// A count of the blocks an audio thread has begun and ended: odd while a block is in flight. A
// thread that has just taken something away from the blocks (a take stopped, a history swapped,
// a callback removed) marks the count, and waits until the block that was in flight at the mark,
// if any, has ended: a later block can no longer have picked the old thing up. The audio thread
// never waits on it: two atomic increments a block.
//
// Written by hand: the framework's and the standard library's waits (a lock, a condition
// variable, std::atomic::wait) make the audio thread take a lock or a system call to wake the
// waiter; here the waiter spins, yielding, for at most the one block.
class BlockEpoch final
{
public:
    BlockEpoch() = default;

    // The audio thread, at the start and at the end of each block.
    void enter() noexcept { BRIVEL_ASSERT_AUDIO_THREAD count.fetch_add (1); }
    void leave() noexcept { BRIVEL_ASSERT_AUDIO_THREAD count.fetch_add (1); }

    // Any thread: the count now, to wait on at once or later (waitPast).
    juce::uint64 mark() const noexcept { return count.load(); }

    // Any thread but the audio thread: returns once the block in flight at `marked` has ended (at
    // once when none was). Only that block is waited for, not the ones after it, so that a device
    // that runs on never keeps the waiter. `giveUp` is asked between looks: true ends the wait
    // with the block still in flight (its thread will never end it, as a JACK client's whose
    // server has gone).
    template <typename GiveUp>
    void waitPast (juce::uint64 marked, GiveUp&& giveUp) const
    {
        BRIVEL_ASSERT_NOT_AUDIO_THREAD
        if ((marked & 1) != 0)
            while (count.load() == marked && ! giveUp())
                juce::Thread::yield();
    }

    void waitPast (juce::uint64 marked) const { waitPast (marked, [] { return false; }); }

    // Any thread but the audio thread: waits until the block in flight now, if any, has ended.
    void waitForBlockInFlight() const { waitPast (mark()); }

private:
    std::atomic<juce::uint64> count { 0 };

    JUCE_DECLARE_NON_COPYABLE (BlockEpoch)
};
}
