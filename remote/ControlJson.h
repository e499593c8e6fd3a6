#pragma once

#include <juce_core/juce_core.h>
#include <initializer_list>
#include <utility>

// The JSON the remote control answers with, built from the framework's vars. Any thread.
namespace remote
{
    // {"name": value, ...}
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties);

    // The files' names, as a list.
    juce::var names (const juce::Array<juce::File>& files);

    // A marker of a take, as the takes list and the marks' answers give it: {"sample", "seconds", "label"}.
    juce::var markerJson (juce::int64 sample, const juce::String& label, double sampleRate);

    // The meters' segment count and each segment's colour from the bottom ("#008000"): the page
    // draws its meters as the window does from these.
    juce::var meterLookJson();
}
