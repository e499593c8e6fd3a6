#pragma once

#include <juce_core/juce_core.h>

namespace remote
{
    // The page's access token, kept in a file readable by its owner only. Made (random, 256
    // bits) the first time it is asked for; `made` says whether this call made it. An existing
    // file is used only when it is a plain file that belongs to the user running this and that
    // no one else may read or write; otherwise it is refused with how to mend it. Empty, with the
    // reason, when it could not be read or made. Any thread.
    juce::String loadOrMakeAccessToken (const juce::File& file, bool& made, juce::String& failure);

    // Replaces the token (whatever the file held, whoever owned it) with a new one, owner-only.
    // Empty, with the reason, when it could not be made. Any thread.
    juce::String makeNewAccessToken (const juce::File& file, juce::String& failure);
}
