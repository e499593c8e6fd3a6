/*
 * Holds the one table that explains each exit status twice: in plain words for --help and in roff
 * for the manual page, where manualExitStatuses prints the rows in the order they stand here.
 */
#include "cli/ExitStatus.h"

namespace cli
{
    const std::vector<ExitStatus>& exitStatuses()
    {
        // Built at the first call and kept until the program ends, so callers may hold on to the
        // reference. The rows follow the values of Status from 0 to 8; a new status needs its own
        // row, as nothing derives one from the enum. In the roff texts a macro such as .B must
        // start a line, hence the \n before it, and the last line goes without \n because
        // manualExitStatuses adds it.
        static const std::vector<ExitStatus> statuses {
            { ok, "the take ended normally (report: it is written out)",
              "the take ended normally (its length reached, or a signal); the window closed normally;\n.B report\nwrote the whole report." },
            { noDisplay, "the window could not be shown (no display)",
              "the window could not be shown (no display)." },
            { usageError, "usage error",
              "usage error." },
            { deviceError, "device not found or not opened",
              "the device was not found or could not be opened." },
            { fileError, "files could not be made or would be overwritten (report: its folder can't be read)",
              "files could not be made, or would be overwritten. For\n.BR report :\nthe folder could not be read, or the report not\nwritten out." },
            { takeFailed, "a write failed or the buffer overflowed during the take",
              "a write failed or the buffer overflowed during the take; the files are valid up to their last\n"
              "written sample." },
            { interrupted, "a quit signal came before the take's first sample (nothing was recorded), or stopped align",
              "a quit signal came before the take's first sample; nothing was recorded. For\n.BR align :\n"
              "a quit signal stopped it; the copy it was writing is removed." },
            { deviceLost, "the device stopped delivering audio during the take (the files hold everything up to then)",
              "the device stopped delivering audio during the take; the files hold everything up to then." },
            { listenError, "serve could not listen on its address (nothing was opened)",
              ".B serve\ncould not listen on the address (in use, or not this machine's); no device was opened." },
        };
        return statuses;
    }
}
