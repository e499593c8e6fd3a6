#include "window/Prompts.h"

bool AlertWindowPrompts::askYesNo (const juce::String& title, const juce::String& message)
{
    // The framework's own Yes/No box gives Return (and 'y') to "Yes": a take replaced by a key
    // pressed out of habit. This one is laid out the same, but Return and Escape answer "No" and
    // "Yes" takes a click: it has no key and never the keyboard focus.
    juce::AlertWindow box (title, message, juce::MessageBoxIconType::WarningIcon);
    box.addButton ("Yes", 1);
    box.addButton ("No", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Yes")
            button->setWantsKeyboardFocus (false);
    return box.runModalLoop() == 1;
}

void AlertWindowPrompts::showInfo (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::AlertWindow::InfoIcon, title, message);
}

void AlertWindowPrompts::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, title, message);
}
