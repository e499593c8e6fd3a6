#include <gtest/gtest.h>

#include "support/RecorderFixture.h"
#include "support/WavFile.h"
#include "support/WriterStall.h"

namespace
{
    juce::File trackFolder()
    {
        return RecorderFixture::recordingsFolder().getChildFile ("Track");
    }

    void expectToneFrames (const juce::File& file, int channel, juce::int64 frames)
    {
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.valid) << file.getFileName();
        ASSERT_EQ (wav.numFrames(), frames) << file.getFileName();
        ASSERT_EQ ((juce::int64) wav.samples.size(), frames) << file.getFileName();
        for (size_t n = 0; n < wav.samples.size(); ++n)
            if (wav.samples[n] != WavFile::expectedCode (tone::sample (n, channel), wav.bitsPerSample))
                FAIL() << file.getFileName() << " sample " << n;
    }
}

TEST (StatusTimer, EachDisplayIsRefreshedAtItsOwnCadence)
{
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);
    f.tick ({ 0, 1 });
    r.channelLevels[3]->store (0.5f);

    f.timerPasses (19);
    EXPECT_EQ (r.counter.text, "00:00:00.000");
    f.timerPasses (1);                               // 20th: the counter
    EXPECT_EQ (r.counter.text, "00:00:00.0");

    f.timerPasses (29);
    EXPECT_EQ (r.meters[3]->getLevel(), 0.0f);
    f.timerPasses (1);                               // 50th: the meters
    EXPECT_NEAR (r.meters[3]->getLevel(), 0.857f, 0.001f);
    EXPECT_EQ (r.meters[0]->getLevel(), 0.0f);

    EXPECT_TRUE (r.infoPanel.diskSpaceLabel.getText().isEmpty());
    f.timerPasses (449);
    EXPECT_TRUE (r.infoPanel.diskSpaceLabel.getText().isEmpty());
    f.timerPasses (1);                               // 500th: the disk panel
    EXPECT_TRUE (r.infoPanel.diskSpaceLabel.getText().startsWith ("Disk space: "));
    EXPECT_EQ (r.infoPanel.numChannels, 2);
    EXPECT_EQ (r.infoPanel.bitDepth, 16);
    EXPECT_EQ (r.infoPanel.sampleRate, (float) r.SRcombo.getSelectedId());
    EXPECT_EQ (r.infoPanel.location, r.recordFolder);

    // During a take the counter follows the clock from the take's start.
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (r.isRecording);
    r.recordStartMs = juce::Time::getMillisecondCounter() - 65350;
    f.timerPasses (20);
    EXPECT_TRUE (r.counter.text.startsWith ("00:01:05.")) << r.counter.text;
    r.stopRecording (false);
}

TEST (StatusTimer, OverflowingWriterGivesOneAlertAndOneBackgroundStop)
{
    trackFolder().deleteRecursively();
    RecorderFixture f;
    auto& r = *f.recorder;
    f.startTake ({ 0, 2, 7 });
    ASSERT_TRUE (r.isRecording);

    {
        WriterStall stall (r.recorderThread);
        f.pumpTone (5 * 48000 + 4096);   // more than the five seconds the writers buffer

        EXPECT_FALSE (r.isRecording);
        EXPECT_TRUE (r.diskWriteError);
        r.diskWriteError = true;         // a second error before the timer's next pass

        f.timerPasses (50);
        ASSERT_EQ (f.log->count ("Disk write error"), 1);
        EXPECT_EQ (f.log->shown.back().message,
                   "There was an error while writing on disk.\nMake sure your disk is fast enough to record 3 channels.");
        EXPECT_TRUE (r.haltOverlay->isVisible());
        EXPECT_TRUE (r.writers.empty());
        EXPECT_TRUE (r.recordButton.isEnabled());

        f.timerPasses (100);
        EXPECT_EQ (f.log->count ("Disk write error"), 1);
    }

    ASSERT_TRUE (f.waitForRelease());
    // The writers are handed the blocks gathered into a tenth of a second at a time: the whole
    // hand-overs that fitted in the five-second buffers were written.
    const juce::int64 handOver = (r.feedSamples + 511) / 512 * 512;
    const juce::int64 accepted = (5 * 48000 - 1) / handOver * handOver;
    for (int channel : { 0, 2, 7 })
        expectToneFrames (trackFolder().getChildFile ("Track0" + juce::String (channel + 1) + ".wav"), channel, accepted);
}

namespace
{
    // A writer whose writes wait for the test: it stands for a disk that takes its time.
    struct SlowWriter final : juce::AudioFormatWriter
    {
        SlowWriter (juce::WaitableEvent& g, std::atomic<juce::int64>& written)
            : juce::AudioFormatWriter (nullptr, "slow", 48000.0, 1, 16), gate (g), samplesWritten (written) {}

        bool write (const int**, int numSamples) override
        {
            gate.wait (20000);
            samplesWritten += numSamples;
            return true;
        }

        juce::WaitableEvent& gate;
        std::atomic<juce::int64>& samplesWritten;
    };
}

TEST (StatusTimer, OverlayStaysUntilEveryFileIsComplete)
{
    RecorderFixture f;
    auto& r = *f.recorder;
    f.chooseDevice (1);

    // Two channels whose writers hold 96000 buffered samples each and write them slowly.
    juce::TimeSliceThread idleThread ("not started");
    juce::WaitableEvent gate { true };   // stays open once signalled
    std::atomic<juce::int64> written { 0 };
    {
        const juce::ScopedLock sl (r.channelLock);
        for (int i = 0; i < 2; ++i)
            r.writers.push_back (std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (new SlowWriter (gate, written), idleThread, 200000));
        r.slotForChannel = { -1, 0, -1, -1, 1, -1, -1, -1 };
        r.takeBits = 16;
    }
    r.isRecording = true;
    f.pumpTone (96000);

    r.buttonClicked (&r.stopButton);
    EXPECT_TRUE (r.haltOverlay->isVisible());
    EXPECT_EQ (r.haltOverlay->getBounds(), r.getLocalBounds());
    EXPECT_TRUE (r.recordButton.isEnabled());       // usable again behind the overlay
    EXPECT_TRUE (r.deviceAsioCombo.isEnabled());
    f.timerPasses (200);
    EXPECT_TRUE (r.haltOverlay->isVisible());
    EXPECT_EQ (r.writersReleaseState.load(), 1);
    EXPECT_LT (written.load(), 2 * 96000);

    gate.signal();   // from now on every write goes through
    ASSERT_TRUE (f.waitForRelease());
    EXPECT_EQ (written.load(), 2 * 96000);
    EXPECT_EQ (r.writersReleaseState.load(), 0);
}

TEST (StatusTimer, HeadersAreRewrittenDuringATakeSoAKilledProcessLosesLittle)
{
    trackFolder().deleteRecursively();
    RecorderFixture f;
    auto& r = *f.recorder;
    f.startTake ({ 0, 5 });

    // Two seconds of audio, fed at about real time so the writer thread keeps up.
    for (int block = 0; block < 40; ++block)
    {
        f.pumpTone (2400);
        juce::Thread::sleep (25);
    }
    juce::Thread::sleep (300);

    // Read while the take still runs, as after a crash.
    for (int channel : { 0, 5 })
    {
        const auto wav = WavFile::read (trackFolder().getChildFile ("Track0" + juce::String (channel + 1) + ".wav"));
        ASSERT_TRUE (wav.valid);
        EXPECT_GE (wav.numFrames(), 96000 - 48000);
        EXPECT_LE ((juce::int64) wav.samples.size(), 96000);
        EXPECT_EQ (wav.numFrames(), (juce::int64) wav.samples.size());
    }
    r.stopRecording (false);
}
