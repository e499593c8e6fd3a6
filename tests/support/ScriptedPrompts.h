/*
 * Stands in for real message boxes without opening a window: each call appends to a shared log,
 * and a question also takes its reply from there.
 */
#pragma once

#include <deque>
#include <memory>

#include "window/Prompts.h"

// Message boxes for tests: answers come from a script, and every box shown is recorded.
class ScriptedPrompts final : public Prompts
{
public:
    struct Shown
    {
        juce::String kind, title, message;
    };

    // Held by shared_ptr, so a test can queue answers and read the boxes after giving the prompts
    // object away.
    struct Log
    {
        std::deque<bool> answers;   // the answers to the next Yes/No questions
        std::vector<Shown> shown;

        // Counts exact title matches of whatever kind.
        int count (const juce::String& title) const
        {
            int n = 0;
            for (const auto& s : shown)
                n += s.title == title ? 1 : 0;
            return n;
        }
    };

    explicit ScriptedPrompts (std::shared_ptr<Log> l) : log (std::move (l)) {}

    bool askYesNo (const juce::String& title, const juce::String& message) override
    {
        log->shown.push_back ({ "question", title, message });
        // An exhausted script answers No: with answers {true}, the first question returns true,
        // the second false.
        if (log->answers.empty())
            return false;
        const bool answer = log->answers.front();
        log->answers.pop_front();
        return answer;
    }

    void showInfo (const juce::String& title, const juce::String& message) override
    {
        log->shown.push_back ({ "info", title, message });
    }

    void showWarning (const juce::String& title, const juce::String& message) override
    {
        log->shown.push_back ({ "warning", title, message });
    }

    // Must not be null, as every box dereferences it.
    std::shared_ptr<Log> log;
};
