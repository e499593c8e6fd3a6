#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "engine/LevelFollower.h"
#include "engine/ThreadRole.h"

namespace engine
{
// What the inputs' levels are: a level follower per input, the smoothed levels the front ends
// read, and (when asked for) the loudest sample and the count of clipped blocks. The audio thread
// measures; any thread reads. Each member says which thread may call it.
class InputMeters final
{
public:
    InputMeters() = default;

    // The thread that starts the device, while it is stopped: one follower per input at the
    // device's rate, every level back to silence.
    void prepare (int numInputs, double sampleRate);

    // Audio thread: follows the levels of inputs [first, end) over one block. An input the
    // device does not deliver (a null pointer) keeps its level; one below the floor
    // (levelFloorAmplitude) is exactly zero.
    void measureLevels (const float* const* inputs, int first, int end, int numSamples) noexcept;

    // Audio thread: the loudest sample and the clipped inputs of a block, gathered group by
    // group, then published once.
    struct Peaks
    {
        float loudest = 0.0f;
        int clipped = 0;
    };

    void measurePeaks (Peaks& peaks, const float* const* inputs, int first, int end, int numSamples) const noexcept;
    void publishPeaks (const Peaks& peaks) noexcept;

    // Any thread, also while a device starts on another: the inputs of the running device and
    // their smoothed levels (linear, 1.0 = full scale).
    int getNumInputs() const noexcept { return numInputs.load (std::memory_order_acquire); }
    float getLevel (int channel) const noexcept;

    // Any thread: levels are followed on every block (what the window wants: the default), or only
    // while a reader has asked for them in the last levelsWantedMs (wantLevels()): a headless take
    // that nobody watches follows none, a remote page's levels are followed while it is open.
    // Times are milliseconds of the steady clock (steadyMs()), which does not wrap.
    static constexpr juce::int64 levelsWantedMs = 60000;
    static juce::int64 steadyMs() noexcept
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void setLevelsAlways (bool always) noexcept { levelsAlways.store (always); }
    void wantLevels (juce::int64 nowMs = steadyMs()) noexcept { levelsWantedUntilMs.store (nowMs + levelsWantedMs, std::memory_order_relaxed); }

    // Audio thread: whether this block's levels are to be followed. When they stop being followed
    // every level goes to silence (a reader that comes back sees no stale level). The clock is
    // read only where the levels are not followed always (the window's block reads none).
    bool startBlock() noexcept { return startBlock (levelsAlways.load (std::memory_order_relaxed) ? 0 : steadyMs()); }
    bool startBlock (juce::int64 nowMs) noexcept;

    // Any thread: whether peaks are measured (the window has no use for them), the loudest sample
    // since the last call (linear), and how many times an input reached full scale (once per
    // input and block at most).
    void setPeakMetering (bool shouldMeasure) noexcept { peakMetering.store (shouldMeasure); }
    bool isMeasuringPeaks() const noexcept { return peakMetering.load (std::memory_order_relaxed); }
    float takePeak() noexcept { return peak.exchange (0.0f); }
    juce::int64 getClipCount() const noexcept { return clips.load (std::memory_order_relaxed); }

    // The message thread, as a take starts.
    void resetClipCount() noexcept { BRIVEL_ASSERT_MESSAGE_THREAD clips.store (0); }

private:
    // Written while the device is stopped, read by the audio thread.
    std::vector<LevelFollower> followers;
    std::vector<LevelFollower*> followerPointers;

    // The levels the other threads read. The array only grows (a device with more inputs may
    // start while the message thread reads), and the ones it outgrew stay until the meters go,
    // so a read through an old pointer still reaches live memory.
    std::vector<std::unique_ptr<std::atomic<float>[]>> levelArrays;
    std::atomic<std::atomic<float>*> levels { nullptr };
    int levelCapacity = 0;
    std::atomic<int> numInputs { 0 };

    std::atomic<bool> levelsAlways { true };
    std::atomic<juce::int64> levelsWantedUntilMs { std::numeric_limits<juce::int64>::min() };
    bool levelsFollowed = false;   // audio thread

    std::atomic<bool> peakMetering { false };
    std::atomic<float> peak { 0.0f };
    std::atomic<juce::int64> clips { 0 };

    JUCE_DECLARE_NON_COPYABLE (InputMeters)
};
}
