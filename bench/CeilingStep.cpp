/*
 * Runs one recording take of a chosen channel count through the engine, fed by a paced test
 * device, and gathers its memory, CPU, callback times and file checks into one Step. The device
 * thread delivers blocks while the calling thread runs the message loop, samples the resident
 * memory and waits for the take to close. Process and thread CPU are read before the start and
 * after the close, then divided by the seconds of audio recorded. Only then are the files read
 * back, the verdict reached and the folder emptied for the next step.
 */
#include "bench/CeilingStep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/Measurements.h"
#include "bench/PacedDevice.h"
#include "engine/Recorder.h"
#include "engine/Take.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDevice.h"

namespace ceiling
{
    namespace
    {
        // CPU times are looked up by this text, so it has to equal the name the engine gives its
        // thread.
        const char* const diskThreadName = "Take Writer";   // the engine's disk thread

        // The engine's events during a take.
        struct Events final : engine::Recorder::Listener
        {
            void takeHalted (const engine::TakeHalt& halt) override { halts.push_back (halt); }
            void takeClosed (const engine::ClosedTake& take) override { closed.push_back (take); }
            void timelineChanged (const engine::TimelineEvent&) override { ++timelineEvents; }

            // A halt makes the step unclean, and the first one's reason is reported. The first
            // closed take ends the wait after stop(). Timeline events are only counted.
            std::vector<engine::TakeHalt> halts;
            std::vector<engine::ClosedTake> closed;
            int timelineEvents = 0;
        };
    }

    double ringBytesPerChannel()
    {
        // As Take::create sizes the rings: ringSeconds of floats (one sample more for the fifo).
        const auto samples = std::max ((int) (rate * engine::Take::chunkSeconds), (int) (rate * engine::Take::ringSeconds)) + 1;
        // For example, five seconds at 48000 Hz would be 240001 samples, or 960004 bytes.
        return (double) samples * sizeof (float);
    }

    // Each channel pays for its own ring and a fixed 8192 bytes, while two more ring-sized amounts
    // are shared by the whole take. That share is a full ring per channel at 2 channels but a 32nd
    // of one at 64. `channels` must not be zero.
    double theoreticalBytesPerChannel (int channels)
    {
        return ringBytesPerChannel() + 8192.0 + 2.0 * ringBytesPerChannel() / channels;
    }

    // Blocks the caller for the take, its closing and the file check. `folder` must hold nothing
    // worth keeping, since all its children are deleted at the end. A `printEvery` of zero or less
    // prints nothing and leaves rssOverTime empty.
    Step runTake (const juce::File& folder, int channels, double seconds, double printEvery, bool measureDisk)
    {
        Step step;
        step.channels = channels;
        step.seconds = seconds;
        step.writeBytesPerSecond = channels * rate * bytesPerSample;

        TestAudioDeviceType type ({ { "Ceiling", channels, { rate } } });
        std::unique_ptr<TestAudioDevice> device (static_cast<TestAudioDevice*> (type.createDevice ({}, "Ceiling")));
        juce::BigInteger inputs;
        inputs.setRange (0, channels, true);
        (void) device->open (inputs, {}, rate, blockFrames);

        // Declared outside the inner scope because the recorder holds a pointer to it, and the
        // halts are read again after the recorder is gone.
        Events events;
        // The 64 spare blocks leave room for measuring to begin before start() and end after
        // stop().
        const auto maxBlocks = (size_t) (seconds * rate / blockFrames) + 64;
        {
            engine::Recorder recorder;
            recorder.addListener (&events);
            // Declared after the recorder, so it is destroyed first and never outlives the engine
            // it feeds.
            PacedDevice thread (*device, recorder, channels, maxBlocks);

            // A second of idle blocks: the device runs, the meters follow, no take yet.
            runMessagesFor (1000);
            // The baseline is read after the idle second, so the memory of the running device and
            // meters is not charged to the take.
            resetPeakRss();
            step.rssBeforeKb = rssKb();

            engine::TakeDescription take;
            take.folder = folder;
            take.prefix = "C";
            for (int c = 0; c < channels; ++c)
                take.channels.push_back (c);
            take.sampleRate = rate;
            take.bitsPerSample = 24;

            // Read before start(), so the cost of setting up the take is included.
            const auto cpuBefore = processCpu();
            const auto threadsBefore = threadCpu();
            thread.startMeasuring();
            const auto result = recorder.start (take);
            const auto framesAtStart = thread.getFramesDelivered();
            const auto started = std::chrono::steady_clock::now();
            // A take that started with some channels failed is still run and measured, but cannot
            // count as clean.
            step.started = result.started && result.failed.isEmpty();

            if (result.started)
            {
                double nextPrint = printEvery;
                while (secondsSince (started) < seconds)
                {
                    runMessagesFor (250);
                    const double t = secondsSince (started);
                    const auto rss = rssKb();
                    // The highest of the samples, taken about every 250 ms, stands for the take.
                    step.rssTakeKb = std::max (step.rssTakeKb, rss);
                    if (printEvery > 0.0 && t >= nextPrint)
                    {
                        step.rssOverTime.emplace_back (t, rss);
                        std::printf ("  %3.0f s: RSS %lld kB, the take %.1f kB per channel\n", t, (long long) rss,
                                     (double) (rss - step.rssBeforeKb) / channels);
                        std::fflush (stdout);
                        // Advances from the due time, not from `t`, so late prints do not add up:
                        // with 10 s, a print at 10.2 s leaves the next due at 20 s.
                        nextPrint += printEvery;
                    }
                }

                const auto framesAtStop = thread.getFramesDelivered();
                const auto stopped = std::chrono::steady_clock::now();
                recorder.stop();
                // Ends before the wait for closing, so the idle blocks that follow do not dilute
                // the callback times.
                thread.stopMeasuring();
                (void) runMessagesUntil ([&] { return ! events.closed.empty(); }, 600000);
                step.closeSeconds = secondsSince (stopped);
                const double span = secondsSince (started);
                // Read after the close, so writing out what the rings still held counts too,
                // though only the recorded seconds divide it.
                const auto cpuAfter = processCpu();
                auto threadsAfter = threadCpu();
                const double recorded = (double) (framesAtStop - framesAtStart) / rate;
                step.cpuPerSecond = (cpuAfter - cpuBefore) / recorded;
                step.diskThreadPerSecond = (threadsAfter[diskThreadName] - threadsBefore.at (diskThreadName)) / recorded;
                if (blockIoAccounted())
                    step.diskThreadIoPerSecond = (threadsAfter[juce::String (diskThreadName) + " I/O"]
                                                  - threadsBefore.at (juce::String (diskThreadName) + " I/O")) / recorded;
                step.deviceThreadPerSecond = (threadsAfter[deviceThreadName] - threadsBefore.at (deviceThreadName)) / recorded;
                step.expectedFrames = framesAtStop - framesAtStart;
                (void) span;

                if (events.closed.empty())
                    step.check.fail ("the take's files were not closed within 10 minutes");

                // Negative means no frame number is known, and the start check below is then
                // skipped.
                step.check.firstFrame = -1;
                const auto checkStart = std::chrono::steady_clock::now();
                juce::MemoryBlock block;
                for (int i = 0; i < result.made.size(); ++i)
                    checkFile (result.made[i], take.channels[(size_t) i], block, step.check);
                step.checkSeconds = secondsSince (checkStart);

                // The take starts with the first block after start() and ends with the last whole
                // one before stop(): within a block or two of the frames delivered meanwhile.
                if (step.check.firstFrame >= 0 && (step.check.firstFrame < framesAtStart || step.check.firstFrame > framesAtStart + 2 * blockFrames
                                                   || step.check.firstFrame % blockFrames != 0))
                    step.check.fail ("the files start at frame " + juce::String (step.check.firstFrame) + ", the take at "
                                     + juce::String (framesAtStart));
                // With blocks of 256 frames, a difference of 768 passes and 769 fails.
                if (step.check.frames >= 0 && std::llabs (step.check.frames - step.expectedFrames) > 3 * blockFrames)
                    step.check.fail ("the files hold " + juce::String (step.check.frames) + " frames of about "
                                     + juce::String (step.expectedFrames) + " delivered");
            }
            else
            {
                step.check.fail ("the take did not start");
                thread.stopMeasuring();
            }

            // The kernel updates the peak lazily: it can trail an RSS read a moment before.
            step.peakRssKb = std::max (peakRssKb(), step.rssTakeKb);
            step.overflows = recorder.getOverflowCount();
            step.halts = (int) events.halts.size();
            step.timelineEvents = events.timelineEvents;
            recorder.removeListener (&events);

            step.realtime = thread.isRealtime();
            // A block counts as late once it trails by a whole block: at 48000 Hz and 256 frames,
            // 5 ms is 240 frames and passes, 6 ms is 288 and counts.
            for (const double late : thread.lateSeconds)
                step.lateBlocks += late * rate >= blockFrames ? 1 : 0;
            const auto& times = thread.callbackSeconds;
            step.blocksMeasured = (int) times.size();
            if (! times.empty())
            {
                step.callbackMaxMs = *std::max_element (times.begin(), times.end()) * 1000.0;
                step.callbackMedianMs = percentile (times, 0.5) * 1000.0;
                step.callbackP99Ms = percentile (times, 0.99) * 1000.0;
                // Only `times` was tested for being empty, so this relies on a lateness being
                // logged along with the callback times.
                step.latestBlockMs = *std::max_element (thread.lateSeconds.begin(), thread.lateSeconds.end()) * 1000.0;
                double total = 0.0;
                for (const double t : times)
                    total += t;
                step.callbackPerSecond = step.expectedFrames > 0 ? total / ((double) step.expectedFrames / rate) : 0.0;
                // Takes out what the device thread spends outside the callback, which is the
                // test's own cost: 0.30 for the process, 0.12 for that thread and 0.05 in
                // callbacks leave 0.23.
                step.enginePerSecond = step.cpuPerSecond - (step.deviceThreadPerSecond - step.callbackPerSecond);
            }
        }
        device->close();

        step.takeKbPerChannel = (double) (step.rssTakeKb - step.rssBeforeKb) / channels;
        step.theoreticalKbPerChannel = theoreticalBytesPerChannel (channels) / 1024.0;
        // A take the disk did not keep up with can still end before its rings fill: what they hold
        // at the stop is written out afterwards. More than a fifth of the rings left behind is a
        // disk that falls behind, and a longer take would overflow.
        step.keptUp = step.closeSeconds < engine::Take::ringSeconds / 5.0;
        // Settled before the fail() calls below. Each of their conditions already makes this
        // false, so they only supply the reason.
        step.clean = step.started && step.check.clean && step.overflows == 0 && step.halts == 0 && step.keptUp;
        if (! step.keptUp && step.check.fault.isEmpty())
            step.check.fail ("the disk fell behind: " + juce::String (step.closeSeconds, 1)
                             + " s from stop to closed, the rings hold " + juce::String (engine::Take::ringSeconds, 0) + " s");
        if (step.overflows > 0)
            step.check.fail ("the rings overflowed " + juce::String (step.overflows) + " times");
        if (step.halts > 0 && step.check.fault.isEmpty())
            step.check.fail ("the take was halted: " + events.halts.front().reason);

        // Done before the disk measurement, so the take's files do not take up the space it needs.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            (void) child.deleteRecursively();
        if (measureDisk)
            step.ddBytesPerSecond = ddBytesPerSecond (folder, (std::int64_t) (step.writeBytesPerSecond * seconds));
        return step;
    }
}
