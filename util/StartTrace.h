#pragma once

// Marks the moments of the window's start when BRIVEL_TRACE_START is set in the environment:
// one line each on stderr, "start <phase> <seconds on the monotonic clock>". The launch
// benchmark reads them to time each phase from exec. Message thread.
void traceStart (const char* phase);
