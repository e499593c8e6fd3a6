#pragma once

#include <algorithm>
#include <cmath>

#include "engine/LevelFollower.h"

// The scale of the level meters, the window's and the remote page's alike: from the level
// follower's floor (a level it has let decay to zero is dark) to full scale, which lights them all.
inline constexpr float meterFloorDb = levelFloorDb;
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
