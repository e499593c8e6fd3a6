#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "bench/CeilingStep.h"

namespace ceiling
{
    // What could stop the next step.
    struct Limit
    {
        juce::String name;
        double headroom = 0.0;   // how many times the next step's need fits in what there is
        juce::String detail;
    };

    // What twice the step's channels would need of the memory, the disk, the disk thread, the
    // machine's `cores` and the callback's period, beside what there is: the tightest first.
    std::vector<Limit> limitsOfNext (const Step& s, int cores);
}
