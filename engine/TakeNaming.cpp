#include "engine/TakeNaming.h"

#include "util/PaddedNumber.h"

juce::String takePrefix (const juce::String& prefixText)
{
    return prefixText.isEmpty() ? juce::String ("Track") : prefixText;
}

juce::String takeFileName (const juce::String& prefix, int channelIndex)
{
    return prefix + paddedNumber (channelIndex + 1, 2) + ".wav";
}

bool isSafeTakePrefix (const juce::String& prefix)
{
    if (prefix.isEmpty() || prefix == "." || prefix == "..")
        return false;

    for (auto c : prefix)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;

    return true;
}
