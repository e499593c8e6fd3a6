#include <gtest/gtest.h>

#include <bit>
#include <sys/resource.h>

#include "main/TakeFileWriter.h"
#include "support/AllocationCounter.h"
#include "support/RecorderFixture.h"
#include "support/WavFile.h"

TEST (LevelFollower, TenMillisecondAttackAndOneSecondRelease)
{
    constexpr float rate = 48000.0f;
    LevelFollower f (rate);
    std::vector<float> ones (480, 1.0f), zeros (48000, 0.0f);

    f.process (ones.data(), 470);
    EXPECT_LT (f.envelope, 0.99f);
    f.process (ones.data(), 10);                 // 480 samples = 10 ms
    EXPECT_NEAR (f.envelope, 0.99f, 0.0005f);

    f.envelope = 1.0f;
    f.process (zeros.data(), 47000);
    EXPECT_GT (f.envelope, 0.0101f);
    f.process (zeros.data(), 1000);              // 48000 samples = 1000 ms
    EXPECT_NEAR (f.envelope, 0.01f, 0.0005f);

    // A magnitude equal to the envelope takes the release path (and so stays put); a negative
    // sample counts by its magnitude.
    f.envelope = 0.5f;
    const float same[] = { 0.5f, -0.5f };
    EXPECT_FLOAT_EQ (f.process (same, 2), 0.5f);
    const float above[] = { 0.75f };
    EXPECT_FLOAT_EQ (f.process (above, 1), 0.75f + (0.5f - 0.75f) * f.attack);
}

// The side-by-side follower must give bit for bit what one follower per channel gives, for every
// way a channel count splits into the groups it runs (32 to 8 at a time with AVX, 16 to 4 with
// four lanes, then pairs and a last one) and for block lengths that leave a tail after the steps.
TEST (LevelFollower, ChannelsSideBySideMatchOneAtATime)
{
    juce::Random random (7);
    const auto sampleAt = [&random] (int i)
    {
        switch (i % 7)
        {
            case 0:  return 0.0f;
            case 1:  return 1.0f;                              // steps that rise
            case 2:  return -random.nextFloat() * 0.01f;       // and fall
            default: return random.nextFloat() * 2.0f - 1.0f;
        }
    };

    for (bool widest : { true, false })
    for (int numChannels : { 1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 30, 33 })
        for (int numSamples : { 0, 1, 3, 4, 5, 7, 8, 9, 64, 1023 })
        {
            SCOPED_TRACE (juce::String (numChannels) + " channels, " + juce::String (numSamples) + " samples"
                          + (widest ? "" : ", four lanes"));
            std::vector<std::vector<float>> data ((size_t) numChannels);
            std::vector<const float*> channels;
            juce::OwnedArray<LevelFollower> sideBySide, oneByOne;

            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < numSamples; ++i)
                    data[(size_t) c].push_back (sampleAt (i + c));
                channels.push_back (data[(size_t) c].data());

                const float rate = c % 3 == 0 ? 48000.0f : 96000.0f;   // coefficients differ by lane
                sideBySide.add (new LevelFollower (rate))->envelope = 0.125f * (float) (c % 5);
                oneByOne.add (new LevelFollower (rate))->envelope = 0.125f * (float) (c % 5);
            }

            for (int pass = 0; pass < 2; ++pass)   // the second pass starts from the first's envelopes
            {
                followLevels (sideBySide.getRawDataPointer(), channels.data(), numChannels, numSamples, widest);
                for (int c = 0; c < numChannels; ++c)
                    oneByOne[c]->process (channels[(size_t) c], numSamples);
            }

            for (int c = 0; c < numChannels; ++c)
                EXPECT_EQ (std::bit_cast<std::uint32_t> (sideBySide[c]->envelope),
                           std::bit_cast<std::uint32_t> (oneByOne[c]->envelope)) << "channel " << c;
        }
}

TEST (Capture, LevelsFollowEveryChannelAndTheOutputIsSilent)
{
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);
    EXPECT_EQ (r.sampleRate, (int) f.manager.getCurrentAudioDevice()->getCurrentSampleRate());

    f.device().pump (512, [] (int channel, juce::int64) { return channel == 2 ? -1.0f : 0.0f; });
    for (int i = 0; i < 8; ++i)
        if (i == 2)
            EXPECT_GT (r.channelLevels[i]->load(), 0.99f);
        else
            EXPECT_EQ (r.channelLevels[i]->load(), 0.0f);

    // The callback itself: the buffer it is handed comes back cleared.
    juce::AudioBuffer<float> buffer (8, 64);
    for (int c = 0; c < 8; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 64);
    r.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_NEAR (r.channelLevels[0]->load(), 0.25f * (1.0f - std::pow (r.levelFollowers[0]->attack, 64.0f)), 1e-5f);

    // While closing, the callback touches nothing.
    r.isClosing = true;
    const float before = r.channelLevels[0]->load();
    for (int c = 0; c < 8; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 64);
    r.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
    EXPECT_EQ (buffer.getSample (3, 10), 1.0f);
    EXPECT_EQ (r.channelLevels[0]->load(), before);
    r.isClosing = false;
}

namespace
{
    // A writer on a thread that never runs, buffering bufferSize samples: it refuses a block
    // once its buffer is full.
    struct StalledWriter
    {
        StalledWriter (const juce::File& file, int bufferSize)
        {
            auto inner = TakeFileWriter::create (file, 48000.0, 16, [] {}, 0, 0);
            writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (inner.release(), thread, bufferSize);
        }

        juce::TimeSliceThread thread { "never started" };
        std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    };
}

TEST (Capture, RefusedBlockStopsFeedingRaisesTheFlagAndSkipsTheRestOfTheBlock)
{
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);

    const auto folder = juce::File::createTempFile ("capture");
    folder.createDirectory();
    StalledWriter first (folder.getChildFile ("a.wav"), 100000), second (folder.getChildFile ("b.wav"), 100),
        third (folder.getChildFile ("c.wav"), 100000);

    // Channels 1, 4 and 6 are recorded; the writer of channel 4 has room for less than a block.
    {
        const juce::ScopedLock sl (r.channelLock);
        r.writers.clear();
        r.writers.push_back (std::move (first.writer));
        r.writers.push_back (std::move (second.writer));
        r.writers.push_back (std::move (third.writer));
        r.slotForChannel = { -1, 0, -1, -1, 1, -1, 2, -1 };
        r.takeBits = 16;
    }
    r.bytesRecorded = 16LL * 1024 * 1024 * 1024;   // past what a float could still count
    r.isRecording = true;

    f.pumpConstant (512, 0.5f);

    EXPECT_FALSE (r.isRecording);
    EXPECT_TRUE (r.diskWriteError);
    EXPECT_EQ (r.bytesRecorded.load(), 16LL * 1024 * 1024 * 1024 + 2 * 512);   // channel 1 only
    EXPECT_GT (r.channelLevels[4]->load(), 0.0f);
    EXPECT_EQ (r.channelLevels[5]->load(), 0.0f);   // after the refused channel: no level
    EXPECT_EQ (r.channelLevels[6]->load(), 0.0f);

    f.pumpConstant (512, 0.5f);                      // no later block is written
    EXPECT_EQ (r.bytesRecorded.load(), 16LL * 1024 * 1024 * 1024 + 2 * 512);

    {
        const juce::ScopedLock sl (r.channelLock);
        r.writers.clear();   // each writes out what it buffered and completes its file
    }
    EXPECT_EQ (WavFile::read (folder.getChildFile ("a.wav")).numFrames(), 512);
    EXPECT_EQ (WavFile::read (folder.getChildFile ("b.wav")).numFrames(), 0);
    EXPECT_EQ (WavFile::read (folder.getChildFile ("c.wav")).numFrames(), 0);
    folder.deleteRecursively();
}

namespace
{
    // Calls the recorder's audio callback directly with one block of 1024 samples on 8
    // channels (channel c held at 0.1 * c), from a buffer allocated once.
    struct EightChannelBlocks
    {
        void operator()()
        {
            for (int c = 0; c < 8; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.1f * (float) c, 1024);
            recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        }

        MainComponent& recorder;
        juce::AudioBuffer<float> buffer { 8, 1024 };
    };
}

TEST (Capture, CallbackAllocatesNothingIdleOrDuringATake)
{
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);
    f.tick ({ 0, 3, 7 });

    EightChannelBlocks callback { r };

    callback();
    {
        allocations::Scope scope;
        for (int i = 0; i < 20; ++i)
            callback();
        EXPECT_EQ (scope.count(), 0u) << "idle";
    }

    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (r.isRecording);
    callback();
    {
        allocations::Scope scope;
        for (int i = 0; i < 20; ++i)
            callback();
        EXPECT_EQ (scope.count(), 0u) << "recording";
    }
    EXPECT_EQ (r.bytesRecorded.load(), 21 * 3 * 2 * 1024);
    r.stopRecording (false);
}

namespace
{
    long minorFaultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
}

// The writers' buffers are present in memory before the take starts: over its first seconds the
// callback, which fills those buffers, takes no page fault (each one stops the audio thread
// while the system supplies the page; hundreds a second are enough for dropouts).
TEST (Capture, CallbackTakesNoPageFaultWhileTheWritersBuffersFillForTheFirstTime)
{
    RecorderFixture::recordingsFolder().getChildFile ("Track").deleteRecursively();
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);
    f.tick ({ 0, 1, 2, 3, 4, 5, 6, 7 });

    EightChannelBlocks callback { r };
    callback();

    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (r.isRecording);

    // Two seconds of blocks (8 channels: 1.5 MB of fresh buffer, some 370 pages), at a pace the
    // writer thread keeps up with.
    long faults = 0;
    for (int i = 0; i < 2 * r.sampleRate / 1024; ++i)
    {
        const long before = minorFaultsOfThisThread();
        callback();
        faults += minorFaultsOfThisThread() - before;
        if (i % 8 == 7)
            juce::Thread::sleep (2);
    }

    EXPECT_TRUE (r.isRecording);
    EXPECT_LT (faults, 8);
    r.stopRecording (false);
}
