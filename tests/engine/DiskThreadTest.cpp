#include <gtest/gtest.h>

#include "engine/DiskThread.h"
#include "support/MessageLoop.h"
#include "support/TestDisks.h"
#include "support/ThreadRoles.h"
#include "support/ToneFiles.h"

namespace
{
    constexpr int rate = 48000;

    // The disk thread on its own, with the test in the audio thread's place: it fills a take's
    // rings with the tone and moves the block counter. Takes are made in a temporary folder.
    class DiskRig final : private engine::TakeEvents::Listener
    {
    public:
        explicit DiskRig (juce::File destination = juce::File::createTempFile ("disk-thread"))
            : folder (destination)
        {
            watch.lossMs.store (0);   // the test delivers the blocks at its own pace
            events.addListener (this);
        }

        ~DiskRig() override
        {
            // A test that failed half way leaves its take open; the disk thread ends only once
            // every take it holds is closed.
            for (auto* take : open)
                disk->close (*take, blocks.mark());
            disk.reset();
            events.removeListener (this);
            if (ownsFolder)
                folder.deleteRecursively();
        }

        engine::TakeDescription describe (std::vector<int> channels, int bits = 24) const
        {
            engine::TakeDescription description;
            description.folder = folder;
            description.prefix = "Disk";
            description.channels = std::move (channels);
            description.sampleRate = rate;
            description.bitsPerSample = bits;
            return description;
        }

        // Makes the take's files and hands it to the disk thread.
        engine::Take* add (const engine::TakeDescription& description)
        {
            engine::TakeStart start;
            auto made = engine::Take::create (description, engine::TakeSource(), start);
            if (made == nullptr)
                return nullptr;
            auto* take = made.get();
            disk->add (std::move (made));
            open.push_back (take);
            return take;
        }

        // One block of the device: the tone from `frame` on into every ring at once, then a wake.
        // While the rings are full it waits for the disk thread (with a deadline).
        bool put (engine::Take& take, juce::int64 frame, int numSamples)
        {
            const engine::ThreadRole::Scoped device { engine::ThreadRole::Role::audio };
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (! take.rings.prepareToWrite (numSamples, start1, size1, start2, size2))
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;
                disk->wake();
                juce::Thread::sleep (1);
            }

            for (int k = 0; k < take.rings.getNumChannels(); ++k)
            {
                const int input = take.inputs[(size_t) k];
                float* ring = take.rings.channel (k);
                for (int i = 0; i < size1; ++i)
                    ring[start1 + i] = tone::sample ((std::uint64_t) (frame + i), input);
                for (int i = 0; i < size2; ++i)
                    ring[start2 + i] = tone::sample ((std::uint64_t) (frame + size1 + i), input);
            }

            take.rings.finishedWrite (numSamples);
            disk->wake();
            return true;
        }

        // Stops the take as the message thread does; from then on the disk thread may delete it.
        void close (engine::Take& take, juce::uint64 stopEpoch)
        {
            open.erase (std::find (open.begin(), open.end(), &take));
            disk->close (take, stopEpoch);
        }

        // Stops the take and waits for its ClosedTake.
        const engine::ClosedTake* closeAndWait (engine::Take& take)
        {
            const auto before = closed.size();
            close (take, blocks.mark());
            if (! runMessagesUntil ([&] { return closed.size() > before; }))
                return nullptr;
            return &closed.back();
        }

        juce::File folder;
        bool ownsFolder = true;
        engine::TakeEvents events;
        engine::BlockEpoch blocks;
        engine::DeviceWatch watch;
        std::atomic<juce::int64> samplesRecorded { 0 };
        std::unique_ptr<engine::DiskThread> disk = std::make_unique<engine::DiskThread> (events, blocks, watch, samplesRecorded);

        std::vector<engine::TakeHalt> halts;
        std::vector<engine::ClosedTake> closed;

    private:
        void takeHalted (const engine::TakeHalt& halt) override { halts.push_back (halt); }
        void takeClosed (const engine::ClosedTake& take) override { closed.push_back (take); }

        std::vector<engine::Take*> open;
    };
}

TEST (DiskThread, DrainsEveryRingIntoItsOwnFileAcrossTheRingsWrap)
{
    DiskRig rig;
    const auto description = rig.describe ({ 1, 4, 6 });
    auto* take = rig.add (description);
    ASSERT_NE (take, nullptr);

    // Blocks of a size that does not divide the ring, for twice its length: some block is split
    // across the ring's end, and the rings only make room as the disk thread drains them.
    constexpr int block = 4099;
    const juce::int64 total = (juce::int64) (engine::Take::ringSeconds * rate * 2) + 1234;
    for (juce::int64 frame = 0; frame < total; frame += block)
        ASSERT_TRUE (rig.put (*take, frame, (int) juce::jmin ((juce::int64) block, total - frame))) << "the disk thread stopped draining at " << frame;

    // Running, it writes everything once at least a chunk is waiting: the rings empty out.
    ASSERT_TRUE (runMessagesUntil ([&] { return take->rings.getNumReady() < take->chunkSamples; }));

    const auto* closed = rig.closeAndWait (*take);
    ASSERT_NE (closed, nullptr);
    ASSERT_EQ (closed->files.size(), 3u);
    EXPECT_TRUE (rig.halts.empty());
    for (const auto& file : closed->files)
    {
        EXPECT_EQ (file.samples, total) << file.file.getFileName();
        EXPECT_FALSE (file.cutShort) << file.file.getFileName();
    }

    for (int channel : description.channels)
        expectToneFile (description.fileFor (channel), channel, 24, rate, total);
}

TEST (DiskThread, StopWritesOutWhatTheRingsHoldIncludingTheBlockStillInFlight)
{
    DiskRig rig;
    const auto description = rig.describe ({ 0, 2 }, 16);
    auto* take = rig.add (description);
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (rig.disk->getNumTakesClosing(), 0);

    // Less than a chunk: a running take waits for more, a stopped one writes it all.
    const int first = take->chunkSamples / 2;
    ASSERT_TRUE (rig.put (*take, 0, first));

    // Stopped while a block is still copying into the take (the block counter is odd inside a
    // block): the disk thread closes the files only after that block has ended, with its samples.
    onAudioThread ([&rig] { rig.blocks.enter(); });
    rig.close (*take, rig.blocks.mark());
    EXPECT_EQ (rig.disk->getNumTakesClosing(), 1);
    runMessagesFor (50);   // a slow block: the take must still be there when it ends
    ASSERT_TRUE (rig.closed.empty()) << "the files were closed while a block was still copying into them";
    const int inFlight = 1000;
    ASSERT_TRUE (rig.put (*take, first, inFlight));
    onAudioThread ([&rig] { rig.blocks.leave(); });

    ASSERT_TRUE (runMessagesUntil ([&] { return ! rig.closed.empty(); }));
    EXPECT_EQ (rig.disk->getNumTakesClosing(), 0);
    ASSERT_EQ (rig.closed.size(), 1u);
    for (const auto& file : rig.closed[0].files)
        EXPECT_EQ (file.samples, first + inFlight) << file.file.getFileName();
    for (int channel : description.channels)
        expectToneFile (description.fileFor (channel), channel, 16, rate, first + inFlight);
}

TEST (DiskThread, AFailedWriteIsReportedOnceAndTheFilesEndTogether)
{
    SmallDisk small ("1m");
    if (! small.mounted)
        GTEST_SKIP() << "mounting a tmpfs was refused (not root?): the failed write is not tested here";

    DiskRig rig (small.folder);
    rig.ownsFolder = false;
    const auto description = rig.describe ({ 0, 1, 2, 3 }, 24);
    auto* take = rig.add (description);
    ASSERT_NE (take, nullptr);

    // 4 files of 3 bytes a sample fill 1 MB in under 90000 samples. A chunk at a time, each
    // drained before the next, so that the first ones fit; the device goes on well past the
    // failure, and the rings keep being drained (into nothing).
    const int chunk = take->chunkSamples;
    for (juce::int64 frame = 0; frame < 4 * rate; frame += chunk)
    {
        ASSERT_TRUE (rig.put (*take, frame, chunk));
        ASSERT_TRUE (runMessagesUntil ([&] { return take->rings.getNumReady() == 0; })) << "the disk thread stopped draining at " << frame;
    }
    ASSERT_TRUE (runMessagesUntil ([&] { return ! rig.halts.empty(); })) << "the full disk went unnoticed";
    EXPECT_TRUE (take->isHalted());

    const auto* closed = rig.closeAndWait (*take);
    ASSERT_NE (closed, nullptr);

    // Told once, with the file and the system's reason, though every later chunk failed too.
    ASSERT_EQ (rig.halts.size(), 1u);
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::writeFailed);
    EXPECT_EQ (rig.halts[0].numFiles, 4);
    EXPECT_EQ (rig.halts[0].reason, "No space left on device");
    EXPECT_EQ (rig.halts[0].file.getParentDirectory(), description.takeFolder());

    // Every file ends at the same sample, holding the tone up to there, and says it was cut short.
    ASSERT_EQ (closed->files.size(), 4u);
    const auto samples = closed->files[0].samples;
    EXPECT_GT (samples, 0);
    EXPECT_LT (samples, 4 * rate);
    for (const auto& file : closed->files)
    {
        EXPECT_TRUE (file.cutShort) << file.file.getFileName();
        EXPECT_EQ (file.samples, samples) << file.file.getFileName();
    }
    for (int channel : description.channels)
        expectToneFile (description.fileFor (channel), channel, 24, rate, samples);
}

TEST (DiskThread, ADeviceThatEndedHaltsTheRunningTakeOnce)
{
    DiskRig rig;
    const auto description = rig.describe ({ 0, 1, 2 });
    auto* take = rig.add (description);
    ASSERT_NE (take, nullptr);
    const int chunk = take->chunkSamples;
    ASSERT_TRUE (rig.put (*take, 0, chunk));

    rig.watch.tellsItsEnd.store (true);
    rig.watch.ended.store (true);
    rig.disk->wake();
    ASSERT_TRUE (runMessagesUntil ([&] { return ! rig.halts.empty(); }));
    EXPECT_TRUE (take->isHalted());

    // The disk thread goes on looking at the take (its wakes, a later block) without telling it again.
    ASSERT_TRUE (rig.put (*take, chunk, chunk));
    const auto* closed = rig.closeAndWait (*take);
    ASSERT_NE (closed, nullptr);
    ASSERT_EQ (rig.halts.size(), 1u);
    EXPECT_EQ (rig.halts[0].cause, engine::TakeHalt::Cause::deviceLost);
    EXPECT_EQ (rig.halts[0].numFiles, 3);

    // What the device delivered before its end is all in the files.
    for (int channel : description.channels)
        expectToneFile (description.fileFor (channel), channel, 24, rate, 2 * chunk);
}
