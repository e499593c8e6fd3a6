// Compiled (syntax only) with a headless library's flags by gui_headers_check.cmake: what such a
// library may include must be found, or the check's other half would prove nothing.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "util/PaddedNumber.h"

juce::String probeName() { return juce::AudioFormatManager().getDefaultFormat() != nullptr ? "wav" : ""; }
