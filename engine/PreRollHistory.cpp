#include "engine/PreRollHistory.h"

#include <cmath>
#include <new>
#include <utility>

#include "engine/Take.h"

namespace engine
{
void PreRollHistory::setSeconds (double seconds)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    preRollSeconds.store (seconds);
    const std::lock_guard<std::mutex> lock (historyLock);
    prepare();
}

void PreRollHistory::deviceStarts (int numInputs, double sampleRate)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const std::lock_guard<std::mutex> lock (historyLock);
    historyInputs = numInputs;
    historyRate = sampleRate;
    prepare();
}

PreRollHistory::ForTake PreRollHistory::forTake()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> lock (historyLock);
    ForTake wanted;
    wanted.preRoll = history != nullptr ? historyPreRoll : 0;
    wanted.noHistory = history == nullptr && historyRate > 0.0 && historyInputs > 0 && preRollSeconds.load() > 0.0;
    return wanted;
}

void PreRollHistory::giveTo (Take& take, const ForTake& wanted)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> lock (historyLock);
    if (history != nullptr)
    {
        take.history = history;
        take.preRollWanted = juce::jmin (historyPreRoll, wanted.preRoll);   // as much as its rings were made for
    }
    else if (wanted.noHistory)
    {
        take.preRollWanted = 1;   // none is there: the take's first block says it has none
    }
}

juce::int64 PreRollHistory::bytesFor (double seconds, int numInputs, double sampleRate) noexcept
{
    const auto preRoll = (juce::int64) std::llround (seconds * sampleRate);
    if (preRoll <= 0 || numInputs <= 0)
        return 0;
    return InputHistory::bytesFor (numInputs, preRoll + Take::ringSamplesFor (sampleRate));
}

void PreRollHistory::prepare()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto preRoll = historyRate > 0.0 ? (juce::int64) std::llround (preRollSeconds.load() * historyRate) : 0;
    const auto capacity = preRoll > 0 && historyInputs > 0 ? preRoll + Take::ringSamplesFor (historyRate) : 0;

    // Samples from before a take's start must stay in the history until the disk thread has
    // written them: the take's rings hold as much again, and overflow first (see InputHistory).
    if (capacity == 0 ? history == nullptr
                      : history != nullptr && history->getNumInputs() == historyInputs && history->getCapacity() == capacity)
    {
        historyPreRoll = history != nullptr ? preRoll : 0;
        historyNeeds.store (historyPreRoll);
        historyHeld.store (0);   // until the next block says what it holds (the device may have restarted)
        return;
    }

    std::shared_ptr<InputHistory> made;
    if (capacity > 0)
    {
        // Hundreds of megabytes with many inputs and a long pre-roll: a machine that can't give
        // them records on, with no pre-roll (its takes say they have none), rather than end.
        try
        {
            made = std::make_shared<InputHistory> (historyInputs, (int) capacity);
        }
        catch (const std::bad_alloc&)
        {
            made = nullptr;
        }
    }

    // A block that read the old history before the swap may still be writing into it.
    activeHistory.store (made.get());
    audioBlocks.waitForBlockInFlight();

    history = std::move (made);   // the old is freed here, or by the last take that used it
    historyPreRoll = history != nullptr ? preRoll : 0;
    historyHeld.store (0);
    historyNeeds.store (historyPreRoll);
    historyBytes.store (history != nullptr ? InputHistory::bytesFor (history->getNumInputs(), history->getCapacity()) : 0);
}
}
