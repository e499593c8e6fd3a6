#include <gtest/gtest.h>

#include "present/TakeTexts.h"

namespace
{
    using Kind = TimelineEvent::Kind;
}

TEST (TakeTexts, EventsAreToldWithTheirTimeInTheTake)
{
    struct Case
    {
        TimelineEvent event;
        const char* text;
    };
    const Case cases[] = {
        { { Kind::inputDisconnected, 48000 * 12 + 24000, 2, 0 }, "00:00:12.5  input 3 has no connection: it records silence" },
        { { Kind::inputReconnected, 48000 * 3600, 0, 0 }, "01:00:00.0  input 1 is connected again" },
        { { Kind::gap, 4800, -1, 1024 }, "00:00:00.1  the device skipped 1024 samples (21.3 ms): silence in every file" },
        { { Kind::xrun, 0, -1, 1 }, "00:00:00.0  the device reported an xrun" },
        { { Kind::xrun, 0, -1, 3 }, "00:00:00.0  the device reported 3 xruns" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (timelineEventText (c.event, 48000.0), c.text);
}
