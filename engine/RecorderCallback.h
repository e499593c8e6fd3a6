#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <limits>
#include <vector>

#include "engine/BlockEpoch.h"
#include "engine/DeviceTimeline.h"
#include "engine/DiskThread.h"
#include "engine/FrameClock.h"
#include "engine/InputHistory.h"
#include "engine/InputMeters.h"
#include "engine/PreRollHistory.h"
#include "engine/TakeEvents.h"
#include "engine/ThreadRole.h"

namespace engine
{
struct Take;

// The recorder's audio thread: each block of the device copied into the running take's rings and
// its history, every input's level followed, the device's frame clock, xruns and connections
// followed and told as the take's events. It never waits, allocates or touches a file. What it
// keeps of the device from block to block is its own; what the other threads read of it (the
// take's samples so far, overflows, whether the length is reached) are atomics. Each member says
// which thread may call it.
class RecorderCallback final
{
public:
    // The recorder's parts the blocks reach: all outlive this.
    RecorderCallback (InputMeters& meters, TakeEvents& events, DiskThread& diskThread, DeviceWatch& deviceWatch,
                      PreRollHistory& history);

    // See Recorder::maxGapSeconds.
    static constexpr double maxGapSeconds = 60.0;
    static constexpr double maxGapSlackSeconds = 1.0;

    // The thread that starts the device, while it is stopped: forgets the device before.
    void deviceStarts (juce::AudioIODevice* device);

    // The device's audio thread: one block.
    void process (const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
                  int numOutputChannels, int numSamples) noexcept;

    // Message thread: a take about to start has recorded nothing yet; then it takes the blocks
    // from the next one (setTake), until it is taken away again (nullptr).
    void resetTakeCounts() noexcept;
    void setTake (Take* take) noexcept { BRIVEL_ASSERT_MESSAGE_THREAD activeTake.store (take); }

    // Any thread: the blocks, for a wait until the one in flight has passed.
    const BlockEpoch& getBlocks() const noexcept { return blocks; }

    // Any thread: see Recorder's members of the same names.
    juce::int64 getSamplesRecorded() const noexcept { return samplesRecorded.load (std::memory_order_relaxed); }
    const std::atomic<juce::int64>& samplesRecordedCount() const noexcept { return samplesRecorded; }
    bool hasReachedLength() const noexcept { return lengthReached.load(); }
    int getOverflowCount() const noexcept { return overflows.load (std::memory_order_relaxed); }

    // The thread that started the device, or one that has waited for the start to finish: the
    // device and its rate (nullptr and 0 before any).
    juce::AudioIODevice* getDevice() const noexcept { BRIVEL_ASSERT_NOT_AUDIO_THREAD return device; }
    double getDeviceRate() const noexcept { BRIVEL_ASSERT_NOT_AUDIO_THREAD return deviceRate; }

private:
    // Audio thread: one block's copy into the running take's rings.
    struct BlockCopy
    {
        Take* take = nullptr;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        int nextRing = 0;
    };

    void copyIntoRings (BlockCopy& copy, const float* const* inputs, int numInputChannels, int endChannel) noexcept;
    void finishBlock (Take& take, int numSamples) noexcept;

    // Audio thread: the device's frame clock, xruns and connections at this block; a running
    // take gets the silence of skipped frames and the events.
    void followTimeline (Take* take, int numSamples) noexcept;
    void haltOnOverflow (Take& take) noexcept;
    // Audio thread, once the block's place in the take's files is known: tells the take's
    // inputs whose connection changed.
    void tellConnections (Take& take) noexcept;

    // Audio thread, at a take's first block (before the block goes into the history): how much
    // of the history goes before it.
    void beginPreRoll (Take& take, InputHistory* active) noexcept;

    InputMeters& meters;
    TakeEvents& events;
    DiskThread& diskThread;
    DeviceWatch& deviceWatch;
    PreRollHistory& history;

    // Device state: written while the device is stopped, read by the audio and message threads.
    double deviceRate = 0.0;
    juce::AudioIODevice* device = nullptr;
    DeviceTimeline* timeline = nullptr;   // the device's frame clock, if it has one

    // Audio thread (reset while the device is stopped).
    juce::int64 nextFrame = -1;   // where the next block should start on the device's clock
    juce::uint32 lastArrivalMs = 0;   // audio thread: the last block's arrival (DeviceTimeline::getBlockArrivalMilliseconds)
    juce::int64 blockFrame = 0;   // where this block starts
    int xrunsSeen = 0;
    FrameClock frameClock;        // the wall-clock time of the device's frames
    bool startFromArrivals = false;   // audio thread: the take's start is learnt from the blocks'
                                      // arrivals, its device having failed to tell its first block's time
    bool blockFollows = false;        // audio thread: this block follows the last on the device's clock
    // Per device input: whether it had a connection at the last block, and the device frame of
    // the block where that last changed (connectionUnchanged: not since the device started).
    static constexpr juce::int64 connectionUnchanged = std::numeric_limits<juce::int64>::min();
    std::vector<char> inputConnectedSeen;
    std::vector<juce::int64> connectionChangedAt;

    // The take the audio thread writes into; the audio thread counts its way in and out of each
    // block, so a stopped take is handed to the disk thread only once no block can still use it.
    std::atomic<Take*> activeTake { nullptr };
    BlockEpoch blocks;
    std::atomic<juce::int64> samplesRecorded { 0 };   // per file
    std::atomic<bool> lengthReached { false };
    std::atomic<int> overflows { 0 };

    JUCE_DECLARE_NON_COPYABLE (RecorderCallback)
};
}
