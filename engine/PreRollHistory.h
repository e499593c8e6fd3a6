#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/BlockEpoch.h"
#include "engine/InputHistory.h"
#include "engine/ThreadRole.h"

namespace engine
{
struct Take;

// The recorder's history of every input for the pre-roll: made for the pre-roll and the running
// device's inputs and rate (none for no pre-roll), handed to the audio thread, which writes each
// block into it, and to each take that starts, which copies its pre-roll out of it. A lock that
// the audio thread never takes guards the owning pointer and what it was made for; the audio
// thread reads the history through an atomic pointer, and an old history is freed only once no
// block can still use it (and no take still copies out of it). Each member says which thread
// may call it.
class PreRollHistory final
{
public:
    // `blocks` are the audio thread's, waited on when the history is swapped.
    explicit PreRollHistory (const BlockEpoch& blocks) : audioBlocks (blocks) {}

    // Message thread (the recorder refuses a change while a take runs): each take begins this
    // many seconds before its start. With the device running the new history is made here.
    void setSeconds (double seconds);
    double getSeconds() const noexcept { return preRollSeconds.load(); }   // any thread

    // The thread that starts the device, before its first block: the history for its inputs and rate.
    void deviceStarts (int numInputs, double sampleRate);

    // Message thread, as a take starts: the pre-roll its rings are made for, and whether a
    // pre-roll is set whose memory could not be had. Then, once the take is made, gives it the
    // history and how much of it the take wants (the pre-roll its rings were made for at most;
    // with no history, 1: the take's first block says it has none).
    struct ForTake
    {
        juce::int64 preRoll = 0;
        bool noHistory = false;
    };
    ForTake forTake();
    void giveTo (Take& take, const ForTake& wanted);

    // Any thread: the memory the history takes (0 with no pre-roll), and what it would take for a
    // device of numInputs at sampleRate.
    juce::int64 getBytes() const noexcept { return historyBytes.load(); }
    static juce::int64 bytesFor (double seconds, int numInputs, double sampleRate) noexcept;

    // Any thread: whether the history holds the whole pre-roll now (true without a pre-roll).
    bool isFilled() const noexcept { return historyHeld.load (std::memory_order_relaxed) >= historyNeeds.load(); }

    // Audio thread: the history to write this block into (nullptr: none), read after the block's
    // start; and, once the block is written, the unbroken samples it holds.
    InputHistory* active() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return activeHistory.load(); }
    void noteHeld (const InputHistory& written) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        historyHeld.store (written.getWritten() - written.getUnbrokenSince(), std::memory_order_relaxed);
    }

private:
    // Under historyLock: makes the history the pre-roll and the device's inputs and rate need
    // and hands it to the audio thread; the old one is dropped once no block can still use it.
    void prepare();

    const BlockEpoch& audioBlocks;
    std::mutex historyLock;
    std::shared_ptr<InputHistory> history;
    int historyInputs = 0;
    double historyRate = 0.0;
    juce::int64 historyPreRoll = 0;   // samples of pre-roll it holds beside a take's rings
    std::atomic<InputHistory*> activeHistory { nullptr };
    std::atomic<double> preRollSeconds { 0.0 };
    std::atomic<juce::int64> historyBytes { 0 };
    std::atomic<juce::int64> historyNeeds { 0 };   // the pre-roll in samples, for isFilled
    std::atomic<juce::int64> historyHeld { 0 };    // audio thread: the unbroken samples the history holds

    JUCE_DECLARE_NON_COPYABLE (PreRollHistory)
};
}
