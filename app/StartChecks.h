#pragma once

#include <juce_core/juce_core.h>

// Why the window cannot be shown here (no X display to connect to), or an empty text when it can.
// The framework would go on without a display and crash when it places the window.
juce::String missingDisplayReason();

// Logout, shutdown and Ctrl-C (SIGTERM, SIGHUP, SIGINT) become a request to quit on the message
// thread, so a running take is stopped and every file closed with its final header.
// blockQuitSignals() runs first thing in main, before any thread starts (threads inherit the
// mask); deliverQuitSignals() runs on the message thread once the message loop exists.
void blockQuitSignals();
void deliverQuitSignals (std::function<void (int signal)> onSignal);
void stopDeliveringQuitSignals();
