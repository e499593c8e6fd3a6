#pragma once

#include <juce_core/juce_core.h>

namespace cli
{
    // Why an --listen value is refused (empty: it is one address and port). The web library
    // reads a comma-separated list of ports, port suffixes and host names of its own; only
    // what names exactly one socket gets through, so that what is bound is what was asked.
    juce::String listenRefusal (const juce::String& text);
}
