#pragma once

#include <juce_core/juce_core.h>

namespace remote
{
    // The page's access token, kept in a file readable by its owner only. Made (random, 256
    // bits) the first time it is asked for; `made` says whether this call made it. Empty, with
    // the reason, when it could not be read or made. Any thread.
    juce::String loadOrMakeAccessToken (const juce::File& file, bool& made, juce::String& failure);

    // True when the address ("ADDR:PORT") listens on this machine only (127.x.x.x, [::1]).
    bool isLoopbackAddress (const juce::String& address);
}
