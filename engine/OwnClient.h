#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
// This program's own client as a sound server lists it back: a stream or client named after the
// program (BuildSettings::programName: "pipewire [NAME] capture", or NAME itself). The device list and the JACK
// device type's scan both leave it out, so that the recorder never offers to record itself.
// Any thread.
bool isOwnClient (const juce::String& deviceName);
}
