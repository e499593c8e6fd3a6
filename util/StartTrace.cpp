/*
 * Prints monotonic timestamps when the environment asks.
 */
#include "util/StartTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void traceStart (const char* phase)
{
    // Looked up once, on the first call.
    static const bool wanted = std::getenv ("BRIVEL_TRACE_START") != nullptr;
    if (! wanted)
        return;

    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    // Nine digits keep 5 ns as .000000005.
    std::fprintf (stderr, "start %s %ld.%09ld\n", phase, (long) now.tv_sec, now.tv_nsec);
}
