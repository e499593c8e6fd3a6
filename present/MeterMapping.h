#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <juce_core/juce_core.h>

#include "engine/LevelFollower.h"

// The scale of the level meters, the window's and the remote page's alike: from the level
// follower's floor (a level it has let decay to zero is dark) to full scale, which lights them all.
inline constexpr float meterFloorDb = engine::levelFloorDb;
inline constexpr float meterCeilingDb = 0.0f;

// Maps a linear amplitude to the lit fraction (0..1) of a meter spanning minDb..maxDb.
inline float meterFractionForAmplitude (float amplitude, float minDb = meterFloorDb, float maxDb = meterCeilingDb) noexcept
{
    const float v = std::clamp (amplitude, 0.0f, 1.0f);
    const float db = 20.0f * std::log10 (v);   // -inf for silence; clamped below
    return (std::min (maxDb, std::max (minDb, db)) - minDb) / (maxDb - minDb);
}

// How a lit fraction splits over numSegments: whole segments lit, and the opacity of the
// partly lit one above them.
struct MeterSegments
{
    int fullyLit = 0;
    float partialOpacity = 0.0f;
};

inline MeterSegments meterSegmentsForFraction (float fraction, int numSegments) noexcept
{
    const float x = (float) numSegments * fraction;
    const int n = (int) x;
    return { n, x - (float) n };
}

// The meters' segments, lit from the bottom, and their colours there: 18 green, 4 yellow, 2 red.
// The window paints them and the page is sent them.
inline constexpr int meterSegmentCount = 24;

struct MeterBand
{
    int segments = 0;        // how many segments, above the band below
    juce::uint32 argb = 0;   // their colour, 0xAARRGGBB
};

inline constexpr MeterBand meterBands[] { { 18, 0xff008000 }, { 4, 0xffffff00 }, { 2, 0xffff0000 } };

// The colour of segment i (0 at the bottom) as 0xAARRGGBB.
constexpr juce::uint32 meterSegmentColour (int segment) noexcept
{
    for (const auto& band : meterBands)
    {
        if (segment < band.segments)
            return band.argb;

        segment -= band.segments;
    }

    return meterBands[std::size (meterBands) - 1].argb;
}

static_assert ([]
               {
                   int covered = 0;
                   for (const auto& band : meterBands)
                       covered += band.segments;
                   return covered;
               }() == meterSegmentCount,
               "the colour bands cover every segment once");
