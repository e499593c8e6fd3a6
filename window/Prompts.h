#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The message boxes the recorder shows. The app uses the real alert windows; tests script the
// answers and record what was shown.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // Modal question with the buttons "Yes" and "No"; true for "Yes". Return and Escape answer
    // "No": the yes (a take replaced) takes a click.
    virtual bool askYesNo (const juce::String& title, const juce::String& message) = 0;

    // Modal information box with one button.
    virtual void showInfo (const juce::String& title, const juce::String& message) = 0;

    // Asynchronous warning box with one button; returns at once.
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;
};

class AlertWindowPrompts final : public Prompts
{
public:
    bool askYesNo (const juce::String& title, const juce::String& message) override;
    void showInfo (const juce::String& title, const juce::String& message) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
};
