// Compiled (syntax only) with a headless library's flags by gui_headers_check.cmake: it must not
// compile, because the GUI module's header is not found.
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

juce::Component* probeComponent() { return nullptr; }
