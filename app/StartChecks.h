#pragma once

#include <juce_core/juce_core.h>

// Why the window cannot be shown here (no X display to connect to), or an empty text when it can.
// The framework would go on without a display and crash when it places the window.
juce::String missingDisplayReason();
