#include <gtest/gtest.h>

#include "present/MeterMapping.h"

namespace
{
    struct MappingCase
    {
        float amplitude;
        float fraction;
    };
}

TEST (MeterMapping, MapsAmplitudeToLitFractionOnTheDecibelScale)
{
    const MappingCase cases[] = {
        { 0.0f, 0.0f },          // silence: minus infinity dB clamps to the bottom
        { -0.5f, 0.0f },         // negative amplitudes count as 0
        { 0.0079f, 0.0f },       // about -42 dB
        { 0.1f, 22.0f / 42.0f }, // -20 dB
        { 0.5f, 0.857f },        // -6.02 dB
        { 1.0f, 1.0f },
        { 3.0f, 1.0f },          // above full scale stays full
    };

    for (const auto& c : cases)
        EXPECT_NEAR (meterFractionForAmplitude (c.amplitude), c.fraction, 0.002f) << "amplitude " << c.amplitude;

    const auto half = meterSegmentsForFraction (meterFractionForAmplitude (0.5f), 24);
    EXPECT_EQ (half.fullyLit, 20);
    EXPECT_NEAR (half.partialOpacity, 0.56f, 0.01f);

    const auto tenth = meterSegmentsForFraction (meterFractionForAmplitude (0.1f), 24);
    EXPECT_EQ (tenth.fullyLit, 12);
    EXPECT_NEAR (tenth.partialOpacity, 0.57f, 0.01f);
}
