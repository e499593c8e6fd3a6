#pragma once

#include <vector>

// The program's exit statuses, in one table from which --help and the manual page's EXIT STATUS
// section are made. Plain: no device, no file.
namespace cli
{
    enum Status
    {
        ok = 0,
        noDisplay = 1,       // the window could not be shown
        usageError = 2,
        deviceError = 3,
        fileError = 4,
        takeFailed = 5,
        interrupted = 6,     // a quit signal came before the take's first sample (nothing was recorded), or stopped align
        deviceLost = 7,      // the device stopped delivering audio during the take
        listenError = 8      // serve: the address could not be bound
    };

    struct ExitStatus
    {
        Status status;
        const char* usage;    // its words in --help
        const char* manual;   // its paragraph in the manual page (roff)
    };

    // Every status, in order.
    const std::vector<ExitStatus>& exitStatuses();
}
