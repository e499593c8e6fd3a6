#pragma once

#include <juce_core/juce_core.h>

// The keys pressed on the terminal record runs in, as they are pressed: while one of these lives,
// a standard input that is the terminal of the foreground job reads without waiting for a line and
// without echo (Ctrl-C and the other signal keys still work). The terminal's own mode comes back
// when it goes, and at exit() should the program end before (a SIGKILL leaves it: `stty sane`).
// Message thread.
namespace cli
{
    class TerminalKeys final
    {
    public:
        TerminalKeys();
        ~TerminalKeys();

        // Whether keys are read (standard input is the terminal and the job is in its foreground).
        bool reading() const noexcept { return active; }

        // The keys pressed since the last call (at most a buffer's worth), without waiting; none
        // while the job is in the background (reading would stop it).
        juce::String take();

    private:
        bool active = false;

        JUCE_DECLARE_NON_COPYABLE (TerminalKeys)
    };
}
