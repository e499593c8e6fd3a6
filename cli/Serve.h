#pragma once

#include <juce_core/juce_core.h>

#include "cli/Options.h"

// "serve": the long-running front end. It listens first (an address it can't bind ends it before
// any device is touched), opens the device and waits; takes start and stop from the page or the
// API, and end on the quit signals as "record" does. Message thread.
namespace cli
{
    // Runs "serve" to its end; the exit status.
    int serve (const ServeOptions& options);
}
