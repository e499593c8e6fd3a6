#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/FrameClock.h"
#include "engine/ThreadRole.h"

// The clock's estimate of a frame's time against the truth, for devices whose blocks arrive on
// time, late by a scheduler's whims, with a clock that runs slow or fast against the system's,
// and across a step of the system clock.
TEST (FrameClock, FollowsTheEarliestArrivalsOfTheDevicesFrames)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    constexpr juce::int64 start = 1797379200LL * 1000000;

    struct Case
    {
        const char* name;
        double seconds;
        std::function<double (double)> truth;                // the true wall-clock time of a frame time t (s)
        std::function<double (juce::int64, juce::Random&)> late;   // microseconds a block arrives late
        double worstMicros;                                  // the estimate's error over the last second
    };

    const auto onTime = [] (juce::int64, juce::Random&) { return 0.0; };
    const auto scheduler = [] (juce::int64, juce::Random& r)
    {
        return r.nextInt (4) == 0 ? r.nextDouble() * 30.0 : 50.0 + r.nextDouble() * 3000.0;
    };

    const Case cases[] = {
        { "on time", 5.0, [] (double t) { return t * 1.0e6; }, onTime, 1.0 },
        { "a late scheduler", 5.0, [] (double t) { return t * 1.0e6; }, scheduler, 70.0 },
        { "a device 80 ppm slow", 60.0, [] (double t) { return t * 1.0e6 * (1.0 + 80.0e-6); }, scheduler, 70.0 },
        { "a device 80 ppm fast", 60.0, [] (double t) { return t * 1.0e6 * (1.0 - 80.0e-6); }, scheduler, 70.0 },
        { "the system clock set back a second", 10.0, [] (double t) { return t * 1.0e6 - (t >= 5.0 ? 1.0e6 : 0.0); }, scheduler, 70.0 },
        { "the system clock set forward a second", 10.0, [] (double t) { return t * 1.0e6 + (t >= 5.0 ? 1.0e6 : 0.0); }, scheduler, 70.0 },
    };

    for (const auto& c : cases)
    {
        engine::FrameClock clock;
        clock.reset (rate);   // before the device starts; its blocks then come on the audio thread
        const engine::ThreadRole::Scoped audio { engine::ThreadRole::Role::audio };
        juce::Random random (42);
        double worst = 0.0;
        const auto frames = (juce::int64) (c.seconds * rate);

        for (juce::int64 frame = 0; frame < frames; frame += block)
        {
            const double t = (double) frame / rate;
            clock.blockArrived (frame, start + (juce::int64) std::llround (c.truth (t) + c.late (frame, random)));

            if (t >= c.seconds - 1.0)
                worst = juce::jmax (worst, std::abs ((double) (clock.timeOf (frame) - start) - c.truth (t)));
        }

        EXPECT_LE (worst, c.worstMicros) << c.name;
    }
}

TEST (FrameClock, KnowsNothingBeforeTheFirstBlock)
{
    engine::FrameClock clock;
    clock.reset (48000.0);
    const engine::ThreadRole::Scoped audio { engine::ThreadRole::Role::audio };
    EXPECT_EQ (clock.timeOf (100), 0);
    clock.blockArrived (48000, 5000000);
    EXPECT_EQ (clock.timeOf (96000), 6000000);
}
