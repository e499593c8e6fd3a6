#include <gtest/gtest.h>

#include <limits>

#include <vector>

#include "engine/InputMeters.h"
#include "support/ThreadRoles.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;

    // A block of the device: one buffer per input, each holding its own value (a constant level).
    struct Block
    {
        explicit Block (const std::vector<float>& values)
        {
            for (float value : values)
                buffers.emplace_back ((size_t) blockSize, value);
            for (auto& buffer : buffers)
                pointers.push_back (buffer.data());
        }

        void setSample (int input, int index, float value) { buffers[(size_t) input][(size_t) index] = value; }
        void drop (int input) { pointers[(size_t) input] = nullptr; }   // the device does not deliver it
        const float* const* inputs() const { return pointers.data(); }

        std::vector<std::vector<float>> buffers;
        std::vector<const float*> pointers;
    };

    // What one level follower shows after following `value` for `blocks` blocks from silence.
    float followedLevel (float value, int blocks = 1)
    {
        engine::LevelFollower follower ((float) rate);
        const std::vector<float> samples ((size_t) blockSize, value);
        for (int i = 0; i < blocks; ++i)
            follower.process (samples.data(), blockSize);
        return follower.envelope;
    }
}

TEST (InputMeters, EachInputReachesItsOwnMeterWhateverTheGroups)
{
    const std::vector<float> values { 0.1f, -0.3f, 0.5f, -0.7f, 0.9f };
    Block block (values);

    // The same block measured at once and in the groups the callback uses gives the same levels.
    for (const auto& groups : std::vector<std::vector<std::pair<int, int>>> { { { 0, 5 } }, { { 0, 2 }, { 2, 5 } }, { { 0, 1 }, { 1, 4 }, { 4, 5 } } })
    {
        engine::InputMeters meters;
        meters.prepare (5, rate);
        for (const auto& [first, end] : groups)
            onAudioThread ([&] { meters.measureLevels (block.inputs(), first, end, blockSize); });

        ASSERT_EQ (meters.getNumInputs(), 5);
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ (meters.getLevel (j), followedLevel (std::abs (values[(size_t) j]))) << "input " << j << " of " << groups.size() << " groups";
        EXPECT_EQ (meters.getLevel (5), 0.0f);
        EXPECT_EQ (meters.getLevel (-1), 0.0f);
    }

    // A group moves only its own meters.
    engine::InputMeters meters;
    meters.prepare (5, rate);
    onAudioThread ([&] { meters.measureLevels (block.inputs(), 2, 4, blockSize); });
    EXPECT_EQ (meters.getLevel (0), 0.0f);
    EXPECT_EQ (meters.getLevel (1), 0.0f);
    EXPECT_FLOAT_EQ (meters.getLevel (2), followedLevel (0.5f));
    EXPECT_FLOAT_EQ (meters.getLevel (3), followedLevel (0.7f));
    EXPECT_EQ (meters.getLevel (4), 0.0f);
}

TEST (InputMeters, AMissingInputKeepsItsLevelAndOneBelowTheFloorIsExactlyZero)
{
    engine::InputMeters meters;
    meters.prepare (3, rate);
    Block loud ({ 0.5f, 0.5f, 0.5f });
    onAudioThread ([&] { meters.measureLevels (loud.inputs(), 0, 3, blockSize); });
    const float level = meters.getLevel (1);
    ASSERT_GT (level, 0.1f);

    // Input 1 is not delivered while the others fall silent: its meter stays where it was.
    Block silent ({ 0.0f, 0.0f, 0.0f });
    silent.drop (1);
    onAudioThread ([&] { meters.measureLevels (silent.inputs(), 0, 3, blockSize); });
    EXPECT_EQ (meters.getLevel (1), level);
    EXPECT_LT (meters.getLevel (0), level);
    EXPECT_LT (meters.getLevel (2), level);

    // Quieter than the meters' floor reads as silence, exactly: a loud input gone faint, or gone
    // silent, a few seconds on.
    Block faint ({ engine::levelFloorAmplitude * 0.5f, 0.0f, 0.0f });
    for (int i = 0; i < 300; ++i)
        onAudioThread ([&] { meters.measureLevels (faint.inputs(), 0, 3, blockSize); });
    EXPECT_EQ (meters.getLevel (0), 0.0f);
    EXPECT_EQ (meters.getLevel (1), 0.0f);
    EXPECT_EQ (meters.getLevel (2), 0.0f);
}

TEST (InputMeters, PreparingForADeviceStartsEveryMeterFromSilence)
{
    engine::InputMeters meters;
    meters.prepare (4, rate);
    Block loud ({ 0.8f, 0.8f, 0.8f, 0.8f });
    onAudioThread ([&] { meters.measureLevels (loud.inputs(), 0, 4, blockSize); });
    ASSERT_GT (meters.getLevel (3), 0.1f);

    // A device with fewer inputs: the meters past them read nothing, the others restart at zero.
    meters.prepare (2, 44100.0);
    EXPECT_EQ (meters.getNumInputs(), 2);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (meters.getLevel (j), 0.0f) << j;

    // And with more inputs again, the new ones are measured too.
    meters.prepare (6, rate);
    Block six ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f });
    onAudioThread ([&] { meters.measureLevels (six.inputs(), 0, 6, blockSize); });
    EXPECT_FLOAT_EQ (meters.getLevel (5), followedLevel (0.6f));
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ (meters.getLevel (j), 0.0f) << j;
}

TEST (InputMeters, ThePeakHoldsTheLoudestSampleUntilTakenAndClipsCountOncePerInputAndBlock)
{
    engine::InputMeters meters;
    meters.prepare (3, rate);
    EXPECT_FALSE (meters.isMeasuringPeaks());
    meters.setPeakMetering (true);
    EXPECT_TRUE (meters.isMeasuringPeaks());

    struct Case
    {
        const char* what;
        std::vector<float> values;                        // per input
        std::vector<std::pair<int, float>> spikes;        // (input, sample) at the block's middle
        std::vector<int> dropped;
        float loudest;
        int clipped;
    };
    const Case cases[] = {
        { "quiet", { 0.1f, 0.2f, 0.0f }, {}, {}, 0.2f, 0 },
        { "a negative peak counts by its size", { 0.1f, 0.2f, 0.0f }, { { 2, -0.75f } }, {}, 0.75f, 0 },
        { "many full-scale samples of one input are one clip", { 1.0f, 0.0f, 0.0f }, {}, {}, 1.0f, 1 },
        { "each clipping input counts", { 0.0f, 1.0f, 0.0f }, { { 0, -1.0f }, { 2, 1.5f } }, {}, 1.5f, 3 },
        { "an input not delivered counts nothing", { 0.0f, 1.0f, 0.3f }, {}, { 1 }, 0.3f, 0 },
        // What a float take keeps: past full scale both ways and infinite counts as a clip; a NaN
        // is no level, neither a clip nor the peak.
        { "past full scale and infinities clip", { 0.1f, -2.5f, 0.0f }, { { 2, -std::numeric_limits<float>::infinity() } }, {},
          std::numeric_limits<float>::infinity(), 2 },
        { "a NaN is neither a clip nor the peak", { 0.25f, 0.0f, 0.0f }, { { 1, std::numeric_limits<float>::quiet_NaN() } }, {}, 0.25f, 0 },
    };

    juce::int64 clips = 0;
    for (const auto& c : cases)
    {
        Block block (c.values);
        for (const auto& [input, value] : c.spikes)
            block.setSample (input, blockSize / 2, value);
        for (int input : c.dropped)
            block.drop (input);

        // Gathered over two groups, published once.
        engine::InputMeters::Peaks peaks;
        onAudioThread ([&] { meters.measurePeaks (peaks, block.inputs(), 0, 1, blockSize); });
        onAudioThread ([&] { meters.measurePeaks (peaks, block.inputs(), 1, 3, blockSize); });
        EXPECT_FLOAT_EQ (peaks.loudest, c.loudest) << c.what;
        EXPECT_EQ (peaks.clipped, c.clipped) << c.what;

        onAudioThread ([&] { meters.publishPeaks (peaks); });
        clips += c.clipped;
        EXPECT_EQ (meters.getClipCount(), clips) << c.what;
        EXPECT_FLOAT_EQ (meters.takePeak(), c.loudest) << c.what;
        EXPECT_EQ (meters.takePeak(), 0.0f) << c.what << ": the peak was taken";
    }

    // Between two takes of the peak it holds the loudest of every block published.
    for (float loudest : { 0.3f, 0.6f, 0.2f })
    {
        engine::InputMeters::Peaks peaks;
        peaks.loudest = loudest;
        onAudioThread ([&] { meters.publishPeaks (peaks); });
    }
    EXPECT_FLOAT_EQ (meters.takePeak(), 0.6f);

    // A take starts its count afresh; the levels and the peak are not the count's.
    meters.resetClipCount();
    EXPECT_EQ (meters.getClipCount(), 0);
    engine::InputMeters::Peaks clipped;
    clipped.clipped = 2;
    onAudioThread ([&] { meters.publishPeaks (clipped); });
    EXPECT_EQ (meters.getClipCount(), 2);
}

// Levels nobody asked for are not followed; asked for, they are, until the request has aged past
// levelsWantedMs; then every level is silence, and the next request follows from silence, not
// from a stale level. The same on the clock of a machine up for years (past 2^31 and 2^32 ms).
TEST (InputMeters, LevelsAreFollowedWhileWantedAndFallToSilenceAfter)
{
    for (const juce::int64 start : { engine::InputMeters::steadyMs(), (juce::int64) 3'000'000'000, (juce::int64) 5'000'000'000'000 })
    {
        SCOPED_TRACE (start);
        Block block ({ 0.5f, -0.25f });
        engine::InputMeters meters;
        meters.prepare (2, rate);
        meters.setLevelsAlways (false);
        const auto measure = [&] (juce::int64 now)
        {
            bool followed = false;
            onAudioThread ([&]
            {
                followed = meters.startBlock (now);
                if (followed)
                    meters.measureLevels (block.inputs(), 0, 2, blockSize);
            });
            return followed;
        };

        EXPECT_FALSE (measure (start));
        EXPECT_EQ (meters.getLevel (0), 0.0f);

        meters.wantLevels (start);
        EXPECT_TRUE (measure (start));
        EXPECT_TRUE (measure (start + engine::InputMeters::levelsWantedMs - 500));
        EXPECT_FLOAT_EQ (meters.getLevel (1), followedLevel (0.25f, 2));

        EXPECT_FALSE (measure (start + engine::InputMeters::levelsWantedMs + 500));
        EXPECT_EQ (meters.getLevel (0), 0.0f);
        EXPECT_EQ (meters.getLevel (1), 0.0f);

        const auto later = start + 2 * engine::InputMeters::levelsWantedMs;
        meters.wantLevels (later);
        EXPECT_TRUE (measure (later));
        EXPECT_FLOAT_EQ (meters.getLevel (0), followedLevel (0.5f, 1)) << "followed from silence again";

        meters.setLevelsAlways (true);
        EXPECT_TRUE (measure (later + 100 * engine::InputMeters::levelsWantedMs));
    }
}
