#pragma once

#include <juce_events/juce_events.h>

// Runs the message loop until the condition holds or the deadline passes; returns the condition.
template <typename Condition>
bool runMessagesUntil (Condition condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return condition();
}

// Runs the message loop for a while (the engine's events, a click's message, arrive there).
inline void runMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
