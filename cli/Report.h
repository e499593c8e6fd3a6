#pragma once

#include "cli/Options.h"

// "report": the sound report of a destination folder's takes (engine/TakeReport.h) as CSV on
// standard output, the same rows serve's /api/report.csv gives. Plain file work, one thread.
namespace cli
{
    // Returns the exit status: ok, or fileError when the folder can't be read or the report
    // can't be written out.
    int report (const ReportOptions& options);
}
