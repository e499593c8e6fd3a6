#pragma once

// Marks the moments of the window's start when BRIVEL_TRACE_START is set in the environment:
// one line each on stderr, "start <phase> <seconds on the monotonic clock>". The launch
// benchmark reads them to time each phase from exec. Built into the benchmark build only
// (BRIVEL_BUILD_BENCH); elsewhere it is nothing. Message thread.
#if BRIVEL_START_TRACE
void traceStart (const char* phase);
#else
inline void traceStart (const char*) {}
#endif
