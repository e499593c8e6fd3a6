#include "window/Prompts.h"

bool AlertWindowPrompts::askYesNo (const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox (juce::AlertWindow::WarningIcon, title, message,
                                               "Yes", "No", nullptr, nullptr);
}

void AlertWindowPrompts::showInfo (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::AlertWindow::InfoIcon, title, message);
}

void AlertWindowPrompts::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, title, message);
}
