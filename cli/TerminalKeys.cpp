/*
 * Switches the terminal to unbuffered, silent input for the lifetime of one object and hands over
 * the pressed keys without blocking. The constructor saves the old mode and changes it only in the
 * foreground; take() polls before it reads. The mode is put back by the destructor or at exit,
 * whichever comes first, and `modeChanged` turns the second attempt into a no-op.
 */
#include "cli/TerminalKeys.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace cli
{
    namespace
    {
        // The terminal's mode before keys were read: one terminal, one saved mode for the process.
        struct termios saved {};
        bool modeChanged = false;

        void restoreMode()
        {
            if (! modeChanged)
                return;
            modeChanged = false;

            // A job moved to the background would be stopped by SIGTTOU for changing the mode:
            // blocked meanwhile, the change is made anyway.
            sigset_t ttou, before;
            sigemptyset (&ttou);
            sigaddset (&ttou, SIGTTOU);
            pthread_sigmask (SIG_BLOCK, &ttou, &before);
            (void) tcsetattr (STDIN_FILENO, TCSANOW, &saved);
            pthread_sigmask (SIG_SETMASK, &before, nullptr);
        }

        bool inForeground()
        {
            return tcgetpgrp (STDIN_FILENO) == getpgrp();
        }
    }

    TerminalKeys::TerminalKeys()
    {
        if (isatty (STDIN_FILENO) == 0 || ! inForeground() || tcgetattr (STDIN_FILENO, &saved) != 0)
            return;

        // A static, so the handler is registered once per process however many objects are made,
        // and before the mode is first changed.
        static const bool restoredAtExit = std::atexit (restoreMode) == 0;
        (void) restoredAtExit;

        auto keys = saved;
        // Input flags are left alone, so Return arrives as the terminal already translates it,
        // '\n' or '\r'.
        keys.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        if (tcsetattr (STDIN_FILENO, TCSANOW, &keys) != 0)
            return;

        modeChanged = true;
        active = true;
    }

    TerminalKeys::~TerminalKeys()
    {
        if (active)
            restoreMode();
    }

    juce::String TerminalKeys::take()
    {
        if (! active || ! inForeground())
            return {};

        pollfd input { STDIN_FILENO, POLLIN, 0 };
        if (poll (&input, 1, 0) != 1 || (input.revents & POLLIN) == 0)
            return {};

        // Up to 64 bytes a call; the rest stay queued in the terminal for the next one.
        char bytes[64];
        const auto n = read (STDIN_FILENO, bytes, sizeof (bytes));
        if (n <= 0)
            return {};

        juce::String keys;
        // One character per byte: the cast keeps bytes above 127 from turning negative, and a
        // two-byte UTF-8 letter comes out as two characters.
        for (ssize_t i = 0; i < n; ++i)
            keys << juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);
        return keys;
    }
}
