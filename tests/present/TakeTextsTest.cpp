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
        { { Kind::discontinuity, 48000 * 190 + 19200, -1, -4800 },
          "00:03:10.4  the device's clock jumped back 4800 samples: the take goes on from there, with no silence for it" },
        { { Kind::discontinuity, 48000, -1, 4294962496 },
          "00:00:01.0  the device's clock jumped ahead 4294962496 samples: the take goes on from there, with no silence for it" },
        { { Kind::stall, 48000 * 300 + 4800, -1, 2000 }, "00:05:00.1  the device has delivered nothing for 2.0 s: the take waits for it" },
        { { Kind::resumed, 48000 * 300 + 4800, -1, 4230 }, "00:05:00.1  the device delivers again after 4.2 s" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (timelineEventText (c.event, 48000.0), c.text);
}
