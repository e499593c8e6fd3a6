// How many channels the engine records at 48 kHz when the source costs nothing: a device thread
// of the program's own hands the engine blocks of 1024 frames at the device's pace (it sleeps to
// each block's deadline on a steady clock, as a sound card's thread does), carrying on every
// channel a ramp of its own that is exact in 24 bits. Each step (256, 512, 1024, 2048, 4096
// channels by default) records 24-bit files to a temporary folder, reads every file back and checks
// every sample, then reports the process's CPU, the disk thread's share, the callback's time per
// block, the peak memory and the memory of a take per channel, beside the disk's raw write rate
// for the same number of bytes. A longer run of few channels shows that the memory of a take stays
// flat over time.
//
// Usage: channel_ceiling --out JSON [--folder DIR] [--steps 256,512,...] [--step-bytes B]
//                        [--min-seconds S] [--max-seconds S] [--flat-seconds S] [--flat-channels N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "engine/Recorder.h"
#include "engine/Take.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDevice.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockFrames = 1024;
    constexpr int bytesPerSample = 3;
    const char* const deviceThreadName = "Bench Device";
    const char* const diskThreadName = "Take Writer";   // the engine's disk thread

    // -- the signal ------------------------------------------------------------------------------
    // Channel c carries a ramp of integer codes starting at a value of its own: code(c, f) =
    // (start(c) + f) mod period, shifted to be centred on nought. The codes stay below 2^22 in size,
    // where float → 24-bit PCM is exact whatever the rounding of the writer's scale (2^31 − 1), so
    // every sample read back must be the code itself: a lost block shows as a jump, a repeated one
    // as a step back, a swapped channel as another channel's start.
    constexpr std::int64_t period = (1 << 23) - 1;
    constexpr std::int64_t centre = (1 << 22) - 1;

    std::int64_t rampStart (int channel)
    {
        return (std::int64_t) (((std::uint64_t) (unsigned) channel * 0x9E3779B1u) % (std::uint64_t) period);
    }

    int expectedCode (int channel, std::int64_t frame)
    {
        return (int) ((rampStart (channel) + frame) % period - centre);
    }

    // -- the process -----------------------------------------------------------------------------
    double clockTicks() { return (double) sysconf (_SC_CLK_TCK); }

    // user + system seconds of the stat file's process or thread; its name (comm) into `name`, and
    // the seconds it waited for block I/O (the disk) into `blockIo` (0 unless the kernel accounts
    // it: sysctl kernel.task_delayacct=1)
    double statCpu (const juce::String& statText, juce::String* name = nullptr, double* blockIo = nullptr)
    {
        const int open = statText.indexOfChar ('('), close = statText.lastIndexOfChar (')');
        if (open < 0 || close < open)
            return 0.0;
        if (name != nullptr)
            *name = statText.substring (open + 1, close);
        const auto fields = juce::StringArray::fromTokens (statText.substring (close + 2), " ", "");
        // After the name: state is field 0, utime field 11, stime field 12.
        if (fields.size() < 13)
            return 0.0;
        if (blockIo != nullptr && fields.size() > 39)
            *blockIo = (double) fields[39].getLargeIntValue() / clockTicks();
        return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / clockTicks();
    }

    double processCpu()
    {
        return statCpu (juce::File ("/proc/self/stat").loadFileAsString());
    }

    // CPU seconds per thread name (threads of one name summed), and the seconds they waited for
    // the disk under the name with " I/O" after it.
    std::map<juce::String, double> threadCpu()
    {
        std::map<juce::String, double> byName;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            juce::String name;
            double blockIo = 0.0;
            const double seconds = statCpu (task.getChildFile ("stat").loadFileAsString(), &name, &blockIo);
            byName[name] += seconds;
            byName[name + " I/O"] += blockIo;
        }
        return byName;
    }

    bool blockIoAccounted()
    {
        return juce::File ("/proc/sys/kernel/task_delayacct").loadFileAsString().trim() == "1";
    }

    // A field of /proc/self/status or /proc/meminfo in kB.
    juce::int64 kilobytes (const char* path, const char* field)
    {
        juce::StringArray lines;
        lines.addLines (juce::File (path).loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return -1;
    }

    juce::int64 rssKb() { return kilobytes ("/proc/self/status", "VmRSS"); }
    juce::int64 peakRssKb() { return kilobytes ("/proc/self/status", "VmHWM"); }
    juce::int64 availableKb() { return kilobytes ("/proc/meminfo", "MemAvailable"); }

    // The peak RSS counts from now on (the kernel resets VmHWM on "5").
    void resetPeakRss()
    {
        if (auto* f = std::fopen ("/proc/self/clear_refs", "w"))
        {
            std::fputs ("5", f);
            std::fclose (f);
        }
    }

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // -- the device thread -----------------------------------------------------------------------
    // Starts the engine on the test device, then hands it a block every 1024 frames, on time: the
    // time of each callback is kept while `measuring` is set.
    class DeviceThread
    {
    public:
        DeviceThread (TestAudioDevice& d, engine::Recorder& r, int channels, size_t maxMeasured)
            : device (d), recorder (r), numChannels (channels),
              data ((size_t) channels * blockFrames), pointers ((size_t) channels)
        {
            for (int c = 0; c < channels; ++c)
                pointers[(size_t) c] = data.data() + (size_t) c * blockFrames;
            callbackSeconds.reserve (maxMeasured);
            lateSeconds.reserve (maxMeasured);
            thread = std::thread ([this] { run(); });
            while (! started.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~DeviceThread()
        {
            quit.store (true);
            thread.join();
            recorder.audioDeviceStopped();
        }

        // Any thread: frames handed to the engine so far.
        std::int64_t getFramesDelivered() const { return framesDelivered.load(); }

        // Message thread: keeps each block's callback time from now until stopMeasuring().
        void startMeasuring()
        {
            callbackSeconds.clear();
            lateSeconds.clear();
            measuring.store (true);
        }

        void stopMeasuring()
        {
            measuring.store (false);
            // The device thread may be inside a block that still measures: wait one out.
            const auto frames = framesDelivered.load();
            while (framesDelivered.load() < frames + 2 * blockFrames)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        // Whether the thread got its real-time priority.
        bool isRealtime() const { return realtime.load(); }

        std::vector<double> callbackSeconds;   // while measuring
        std::vector<double> lateSeconds;       // how late each measured block started after its deadline

    private:
        void fill (std::int64_t frame)
        {
            constexpr float scale = 1.0f / (float) (1 << 23);
            for (int c = 0; c < numChannels; ++c)
            {
                float* out = pointers[(size_t) c];
                std::int64_t v = (rampStart (c) + frame) % period;
                for (int i = 0; i < blockFrames; ++i)
                {
                    out[i] = (float) (v - centre) * scale;
                    if (++v == period)
                        v = 0;
                }
            }
        }

        void run()
        {
            pthread_setname_np (pthread_self(), deviceThreadName);
            // A sound card's thread (or a JACK server's) runs at a real-time priority: other
            // programs' work does not hold it up. Without the right to it the thread runs as any.
            sched_param param {};
            param.sched_priority = 70;
            realtime.store (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0);
            recorder.audioDeviceAboutToStart (&device);
            started.store (true);

            const auto blockPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> (blockFrames / rate));
            auto due = std::chrono::steady_clock::now();
            std::int64_t frame = 0;
            const juce::AudioIODeviceCallbackContext context;

            while (! quit.load())
            {
                fill (frame);
                device.blockStartFrame = frame;   // the device's frame clock, as a JACK device tells it
                const auto begin = std::chrono::steady_clock::now();
                recorder.audioDeviceIOCallbackWithContext (pointers.data(), numChannels, nullptr, 0, blockFrames, context);
                const auto end = std::chrono::steady_clock::now();

                if (measuring.load (std::memory_order_relaxed) && callbackSeconds.size() < callbackSeconds.capacity())
                {
                    callbackSeconds.push_back (std::chrono::duration<double> (end - begin).count());
                    lateSeconds.push_back (std::chrono::duration<double> (begin - due).count());
                }

                frame += blockFrames;
                framesDelivered.store (frame);
                due += blockPeriod;
                std::this_thread::sleep_until (due);
            }
        }

        TestAudioDevice& device;
        engine::Recorder& recorder;
        const int numChannels;
        std::vector<float> data;
        std::vector<float*> pointers;
        std::atomic<bool> started { false }, quit { false }, measuring { false }, realtime { false };
        std::atomic<std::int64_t> framesDelivered { 0 };
        std::thread thread;
    };

    // -- the engine's events ---------------------------------------------------------------------
    struct Events final : engine::Recorder::Listener
    {
        void takeHalted (const engine::TakeHalt& halt) override { halts.push_back (halt); }
        void takeClosed (const engine::ClosedTake& take) override { closed.push_back (take); }
        void timelineChanged (const engine::TimelineEvent&) override { ++timelineEvents; }

        std::vector<engine::TakeHalt> halts;
        std::vector<engine::ClosedTake> closed;
        int timelineEvents = 0;
    };

    // -- reading the files back ------------------------------------------------------------------
    struct Check
    {
        bool clean = true;
        std::int64_t frames = -1;          // every file's length, when they are equal
        bool equalLengths = true;
        std::int64_t firstFrame = -1;      // the device frame of the files' first sample
        std::int64_t wrongSamples = 0;
        juce::String fault;                // the first fault seen

        void fail (const juce::String& what)
        {
            if (fault.isEmpty())
                fault = what;
            clean = false;
        }
    };

    std::uint32_t u32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
    std::uint16_t u16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

    // Checks one mono 24-bit file of `channel` against the ramp; its first sample fixes the
    // frame it starts at, which must be the same for every file.
    void checkFile (const juce::File& file, int channel, juce::MemoryBlock& block, Check& check)
    {
        const auto name = file.getFileName();
        block.reset();
        if (! file.loadFileAsData (block) || block.getSize() < 12)
            return check.fail (name + ": unreadable");

        const auto* d = static_cast<const std::uint8_t*> (block.getData());
        const size_t size = block.getSize();
        if ((std::memcmp (d, "RIFF", 4) != 0 && std::memcmp (d, "RF64", 4) != 0) || std::memcmp (d + 8, "WAVE", 4) != 0)
            return check.fail (name + ": not a WAV file");

        std::uint64_t ds64Data = 0;
        size_t p = 12;
        bool format = false;
        while (p + 8 <= size)
        {
            const std::uint32_t chunk = u32 (d + p + 4);
            if (std::memcmp (d + p, "ds64", 4) == 0 && p + 24 <= size)
                ds64Data = (std::uint64_t) u32 (d + p + 16) | ((std::uint64_t) u32 (d + p + 20) << 32);
            else if (std::memcmp (d + p, "fmt ", 4) == 0 && p + 24 <= size)
            {
                if (u16 (d + p + 10) != 1 || u32 (d + p + 12) != (std::uint32_t) rate || u16 (d + p + 22) != 24)
                    return check.fail (name + ": not mono 24-bit at 48 kHz");
                format = true;
            }
            else if (std::memcmp (d + p, "data", 4) == 0)
            {
                if (! format)
                    return check.fail (name + ": data before its format");
                const std::uint64_t bytes = chunk == 0xffffffffu ? ds64Data : chunk;
                if (p + 8 + bytes > size)
                    return check.fail (name + ": its header counts more data than the file holds");
                const std::int64_t frames = (std::int64_t) (bytes / bytesPerSample);
                if (check.frames < 0)
                    check.frames = frames;
                else if (frames != check.frames)
                {
                    check.equalLengths = false;
                    check.fail (name + ": " + juce::String (frames) + " frames, another file " + juce::String (check.frames));
                }

                const std::uint8_t* s = d + p + 8;
                std::int64_t wrong = 0;
                std::int64_t first = -1;
                for (std::int64_t i = 0; i < frames; ++i, s += bytesPerSample)
                {
                    const int code = (int) ((std::int32_t) ((std::uint32_t) s[0] << 8 | (std::uint32_t) s[1] << 16 | (std::uint32_t) s[2] << 24) >> 8);
                    if (i == 0)
                    {
                        first = (((std::int64_t) code + centre - rampStart (channel)) % period + period) % period;
                        if (check.firstFrame < 0)
                            check.firstFrame = first;
                        else if (first != check.firstFrame)
                            check.fail (name + ": starts at frame " + juce::String (first) + ", another file at " + juce::String (check.firstFrame)
                                        + " (another channel's signal, or a lost or repeated start)");
                    }
                    if (code != expectedCode (channel, first + i))
                    {
                        if (wrong == 0)
                            check.fail (name + ": sample " + juce::String (i) + " is " + juce::String (code) + ", expected "
                                        + juce::String (expectedCode (channel, first + i)));
                        ++wrong;
                    }
                }
                check.wrongSamples += wrong;
                return;
            }
            p += 8 + chunk + (chunk & 1);
        }
        check.fail (name + ": no data chunk");
    }

    // -- the disk's own rate ---------------------------------------------------------------------
    // dd writes the same number of bytes to the same folder and syncs them before it ends.
    double ddBytesPerSecond (const juce::File& folder, std::int64_t bytes)
    {
        const auto target = folder.getChildFile ("dd.bin");
        const int megabytes = (int) std::max<std::int64_t> (1, bytes >> 20);
        const auto command = "dd if=/dev/zero of='" + target.getFullPathName() + "' bs=1M count=" + juce::String (megabytes)
                             + " conv=fdatasync status=none";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system (command.toRawUTF8());
        const double seconds = secondsSince (start);
        (void) target.deleteFile();
        return status == 0 && seconds > 0.0 ? (double) megabytes * 1048576.0 / seconds : 0.0;
    }

    // -- one take --------------------------------------------------------------------------------
    struct Options
    {
        juce::File out;
        juce::File parent = juce::File ("/tmp");
        std::vector<int> steps { 256, 512, 1024, 2048, 4096 };
        double stepBytes = 3.0e9;      // bytes written per step at most...
        double minSeconds = 10.0;      // ...but never fewer seconds than this (twice what the rings hold)
        double maxSeconds = 20.0;
        double flatSeconds = 120.0;
        int flatChannels = 64;
    };

    double ringBytesPerChannel()
    {
        // As Take::create sizes the rings: ringSeconds of floats (one sample more for the fifo).
        const auto samples = std::max ((int) (rate * engine::Take::chunkSeconds), (int) (rate * engine::Take::ringSeconds)) + 1;
        return (double) samples * sizeof (float);
    }

    // What a take should cost per channel: its ring and its file's stream buffer (8 KiB, see
    // TakeFileWriter), and its share of the take's two chunk buffers of a ring's size (the
    // converted samples and a chunk of silence, see Take).
    double theoreticalBytesPerChannel (int channels)
    {
        return ringBytesPerChannel() + 8192.0 + 2.0 * ringBytesPerChannel() / channels;
    }

    struct Step
    {
        int channels = 0;
        double seconds = 0.0;
        bool started = false;
        bool clean = false;
        Check check;
        int overflows = 0;
        int halts = 0;
        int timelineEvents = 0;
        std::int64_t expectedFrames = 0;
        double cpuPerSecond = 0.0;            // the process, take start to files closed, per second recorded
        double diskThreadPerSecond = 0.0;
        double diskThreadIoPerSecond = -1.0;  // its wait for block I/O; -1: not accounted by the kernel
        double deviceThreadPerSecond = 0.0;   // the bench's own device thread: the signal and the callback
        double callbackPerSecond = 0.0;       // the callback alone (its time summed)
        double enginePerSecond = 0.0;         // the process less the device thread's making of the signal
        double callbackMaxMs = 0.0, callbackMedianMs = 0.0, callbackP99Ms = 0.0, latestBlockMs = 0.0;
        int blocksMeasured = 0;
        int lateBlocks = 0;                   // that started a period or more after their deadline
        bool realtime = false;                // the device thread ran at a real-time priority
        double periodMs = blockFrames / rate * 1000.0;
        juce::int64 rssBeforeKb = 0, rssTakeKb = 0, peakRssKb = 0;
        double takeKbPerChannel = 0.0;
        double ringKbPerChannel = ringBytesPerChannel() / 1024.0;
        double theoreticalKbPerChannel = 0.0;
        double closeSeconds = 0.0;            // stop() until the closed event
        bool keptUp = false;                  // the disk thread kept up with the take
        double checkSeconds = 0.0;
        double writeBytesPerSecond = 0.0;     // what the take asks of the disk
        double ddBytesPerSecond = 0.0;
        std::vector<std::pair<double, juce::int64>> rssOverTime;   // seconds into the take, RSS kB
    };

    double percentile (std::vector<double> values, double q)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[(size_t) std::min ((double) values.size() - 1, q * (double) (values.size() - 1) + 0.5)];
    }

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

        Events events;
        const auto maxBlocks = (size_t) (seconds * rate / blockFrames) + 64;
        {
            engine::Recorder recorder;
            recorder.addListener (&events);
            DeviceThread thread (*device, recorder, channels, maxBlocks);

            // A second of idle blocks: the device runs, the meters follow, no take yet.
            runMessagesFor (1000);
            resetPeakRss();
            step.rssBeforeKb = rssKb();

            engine::TakeDescription take;
            take.folder = folder;
            take.prefix = "C";
            for (int c = 0; c < channels; ++c)
                take.channels.push_back (c);
            take.sampleRate = rate;
            take.bitsPerSample = 24;

            const auto cpuBefore = processCpu();
            const auto threadsBefore = threadCpu();
            thread.startMeasuring();
            const auto result = recorder.start (take);
            const auto framesAtStart = thread.getFramesDelivered();
            const auto started = std::chrono::steady_clock::now();
            step.started = result.started && result.failed.isEmpty();

            if (result.started)
            {
                double nextPrint = printEvery;
                while (secondsSince (started) < seconds)
                {
                    runMessagesFor (250);
                    const double t = secondsSince (started);
                    const auto rss = rssKb();
                    step.rssTakeKb = std::max (step.rssTakeKb, rss);
                    if (printEvery > 0.0 && t >= nextPrint)
                    {
                        step.rssOverTime.emplace_back (t, rss);
                        std::printf ("  %3.0f s: RSS %lld kB, the take %.1f kB per channel\n", t, (long long) rss,
                                     (double) (rss - step.rssBeforeKb) / channels);
                        std::fflush (stdout);
                        nextPrint += printEvery;
                    }
                }

                const auto framesAtStop = thread.getFramesDelivered();
                const auto stopped = std::chrono::steady_clock::now();
                recorder.stop();
                thread.stopMeasuring();
                (void) runMessagesUntil ([&] { return ! events.closed.empty(); }, 600000);
                step.closeSeconds = secondsSince (stopped);
                const double span = secondsSince (started);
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
            for (const double late : thread.lateSeconds)
                step.lateBlocks += late * rate >= blockFrames ? 1 : 0;
            const auto& times = thread.callbackSeconds;
            step.blocksMeasured = (int) times.size();
            if (! times.empty())
            {
                step.callbackMaxMs = *std::max_element (times.begin(), times.end()) * 1000.0;
                step.callbackMedianMs = percentile (times, 0.5) * 1000.0;
                step.callbackP99Ms = percentile (times, 0.99) * 1000.0;
                step.latestBlockMs = *std::max_element (thread.lateSeconds.begin(), thread.lateSeconds.end()) * 1000.0;
                double total = 0.0;
                for (const double t : times)
                    total += t;
                step.callbackPerSecond = step.expectedFrames > 0 ? total / ((double) step.expectedFrames / rate) : 0.0;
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
        step.clean = step.started && step.check.clean && step.overflows == 0 && step.halts == 0 && step.keptUp;
        if (! step.keptUp && step.check.fault.isEmpty())
            step.check.fail ("the disk fell behind: " + juce::String (step.closeSeconds, 1)
                             + " s from stop to closed, the rings hold " + juce::String (engine::Take::ringSeconds, 0) + " s");
        if (step.overflows > 0)
            step.check.fail ("the rings overflowed " + juce::String (step.overflows) + " times");
        if (step.halts > 0 && step.check.fault.isEmpty())
            step.check.fail ("the take was halted: " + events.halts.front().reason);

        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            (void) child.deleteRecursively();
        if (measureDisk)
            step.ddBytesPerSecond = ddBytesPerSecond (folder, (std::int64_t) (step.writeBytesPerSecond * seconds));
        return step;
    }

    // -- what stops the next step ----------------------------------------------------------------
    struct Limit
    {
        juce::String name;
        double headroom = 0.0;   // how many times the next step's need fits in what there is
        juce::String detail;
    };

    std::vector<Limit> limitsOfNext (const Step& s, int cores)
    {
        const int next = s.channels * 2;
        std::vector<Limit> limits;
        const double needKb = next * s.ringKbPerChannel;
        const double haveKb = (double) availableKb();
        limits.push_back ({ "memory", haveKb / needKb,
                            juce::String (next) + " channels' rings need " + juce::String (needKb / 1048576.0, 2) + " GiB, "
                                + juce::String (haveKb / 1048576.0, 2) + " GiB available" });
        if (s.ddBytesPerSecond > 0.0)
        {
            const double need = next * rate * bytesPerSample;
            limits.push_back ({ "disk write rate", s.ddBytesPerSecond / need,
                                "needs " + juce::String (need / 1.0e6, 0) + " MB/s, dd wrote " + juce::String (s.ddBytesPerSecond / 1.0e6, 0) + " MB/s" });
        }
        // One thread drains every ring: its time on the processor and, where the kernel tells it,
        // its wait for the disk (syncs, writeback) both count against the second it has.
        const double busy = s.diskThreadPerSecond + std::max (0.0, s.diskThreadIoPerSecond);
        if (busy > 0.0)
            limits.push_back ({ s.diskThreadIoPerSecond >= 0.0 ? "the disk thread's time (CPU and waiting for the disk)" : "disk thread CPU",
                                1.0 / (2.0 * busy),
                                "the disk thread was busy " + juce::String (busy, 3) + " s/s, twice that is " + juce::String (2.0 * busy, 3) });
        if (s.cpuPerSecond > 0.0)
            limits.push_back ({ "the machine's CPU", cores / (2.0 * s.cpuPerSecond),
                                "the process took " + juce::String (s.cpuPerSecond, 3) + " s/s of " + juce::String (cores) + " cores" });
        if (s.callbackMaxMs > 0.0)
            limits.push_back ({ "audio callback time", s.periodMs / (2.0 * s.callbackMaxMs),
                                "its slowest block took " + juce::String (s.callbackMaxMs, 2) + " ms of " + juce::String (s.periodMs, 2) });
        std::sort (limits.begin(), limits.end(), [] (const Limit& a, const Limit& b) { return a.headroom < b.headroom; });
        return limits;
    }

    // -- output ----------------------------------------------------------------------------------
    juce::var stepToVar (const Step& s)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("channels", s.channels);
        o->setProperty ("seconds", s.seconds);
        o->setProperty ("clean", s.clean);
        o->setProperty ("fault", s.check.fault);
        o->setProperty ("frames", (juce::int64) s.check.frames);
        o->setProperty ("expected_frames", (juce::int64) s.expectedFrames);
        o->setProperty ("equal_lengths", s.check.equalLengths);
        o->setProperty ("wrong_samples", (juce::int64) s.check.wrongSamples);
        o->setProperty ("overflows", s.overflows);
        o->setProperty ("halts", s.halts);
        o->setProperty ("timeline_events", s.timelineEvents);
        o->setProperty ("cpu_per_s", s.cpuPerSecond);
        o->setProperty ("disk_thread_per_s", s.diskThreadPerSecond);
        o->setProperty ("device_thread_per_s", s.deviceThreadPerSecond);
        o->setProperty ("disk_thread_io_wait_per_s", s.diskThreadIoPerSecond);
        o->setProperty ("callback_per_s", s.callbackPerSecond);
        o->setProperty ("engine_cpu_per_s", s.enginePerSecond);
        o->setProperty ("callback_max_ms", s.callbackMaxMs);
        o->setProperty ("callback_median_ms", s.callbackMedianMs);
        o->setProperty ("callback_p99_ms", s.callbackP99Ms);
        o->setProperty ("latest_block_ms", s.latestBlockMs);
        o->setProperty ("blocks_measured", s.blocksMeasured);
        o->setProperty ("late_blocks", s.lateBlocks);
        o->setProperty ("realtime", s.realtime);
        o->setProperty ("period_ms", s.periodMs);
        o->setProperty ("rss_before_kb", (juce::int64) s.rssBeforeKb);
        o->setProperty ("rss_take_kb", (juce::int64) s.rssTakeKb);
        o->setProperty ("peak_rss_kb", (juce::int64) s.peakRssKb);
        o->setProperty ("take_kb_per_channel", s.takeKbPerChannel);
        o->setProperty ("ring_kb_per_channel", s.ringKbPerChannel);
        o->setProperty ("theoretical_kb_per_channel", s.theoreticalKbPerChannel);
        o->setProperty ("close_s", s.closeSeconds);
        o->setProperty ("kept_up", s.keptUp);
        o->setProperty ("check_s", s.checkSeconds);
        o->setProperty ("write_bytes_per_s", s.writeBytesPerSecond);
        o->setProperty ("dd_bytes_per_s", s.ddBytesPerSecond);
        juce::Array<juce::var> over;
        for (const auto& [t, rss] : s.rssOverTime)
        {
            auto* point = new juce::DynamicObject();
            point->setProperty ("t", t);
            point->setProperty ("rss_kb", (juce::int64) rss);
            point->setProperty ("take_kb_per_channel", (double) (rss - s.rssBeforeKb) / s.channels);
            over.add (juce::var (point));
        }
        o->setProperty ("rss_over_time", over);
        return juce::var (o);
    }

    void printStep (const Step& s)
    {
        std::printf ("%d channels, %.0f s: %s", s.channels, s.seconds, s.clean ? "clean" : "NOT clean");
        if (! s.check.fault.isEmpty())
            std::printf (" (%s)", s.check.fault.toRawUTF8());
        std::printf ("\n  frames %lld of %lld delivered, equal lengths %s, wrong samples %lld, overflows %d, halts %d, timeline events %d\n",
                     (long long) s.check.frames, (long long) s.expectedFrames, s.check.equalLengths ? "yes" : "no",
                     (long long) s.check.wrongSamples, s.overflows, s.halts, s.timelineEvents);
        std::printf ("  CPU %.3f s/s, %.3f without making the signal (disk thread %.3f, callback %.3f); callback median %.3f ms, 99%% %.3f, max %.3f of %.2f ms (latest block %.2f ms, %d a period late%s)\n",
                     s.cpuPerSecond, s.enginePerSecond, s.diskThreadPerSecond, s.callbackPerSecond, s.callbackMedianMs, s.callbackP99Ms,
                     s.callbackMaxMs, s.periodMs, s.latestBlockMs, s.lateBlocks, s.realtime ? "" : "; the device thread NOT real-time");
        std::printf ("  RSS before %lld kB, with the take %lld kB, peak %lld kB: the take %.1f kB per channel (rings %.1f kB, in all %.1f kB)\n",
                     (long long) s.rssBeforeKb, (long long) s.rssTakeKb, (long long) s.peakRssKb, s.takeKbPerChannel, s.ringKbPerChannel,
                     s.theoreticalKbPerChannel);
        if (s.diskThreadIoPerSecond >= 0.0)
            std::printf ("  the disk thread waited for block I/O %.3f s/s\n", s.diskThreadIoPerSecond);
        std::printf ("  writes %.0f MB/s, dd %.0f MB/s; stop to closed %.2f s, read back in %.1f s\n",
                     s.writeBytesPerSecond / 1.0e6, s.ddBytesPerSecond / 1.0e6, s.closeSeconds, s.checkSeconds);
        std::fflush (stdout);
    }

    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const juce::String value = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
            if (arg == "--out") o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--folder") o.parent = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--step-bytes") o.stepBytes = value.getDoubleValue();
            else if (arg == "--min-seconds") o.minSeconds = value.getDoubleValue();
            else if (arg == "--max-seconds") o.maxSeconds = value.getDoubleValue();
            else if (arg == "--flat-seconds") o.flatSeconds = value.getDoubleValue();
            else if (arg == "--flat-channels") o.flatChannels = value.getIntValue();
            else if (arg == "--steps")
            {
                o.steps.clear();
                for (const auto& n : juce::StringArray::fromTokens (value, ",", ""))
                    if (n.getIntValue() > 0)
                        o.steps.push_back (n.getIntValue());
            }
            else
                return false;
            ++i;
        }
        return true;
    }
}

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: channel_ceiling [--out JSON] [--folder DIR] [--steps 256,512,...] [--step-bytes B] "
                              "[--min-seconds S] [--max-seconds S] [--flat-seconds S (0: none)] [--flat-channels N]\n");
        return 2;
    }

    juce::MessageManager::getInstance();   // this thread is the message thread
    const auto folder = options.parent.getNonexistentChildFile ("brivel-ceiling", "", false);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "can't make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const int cores = (int) std::thread::hardware_concurrency();
    std::printf ("Recording into %s; %d cores, %.1f GiB available, rings of %.0f kB per channel\n",
                 folder.getFullPathName().toRawUTF8(), cores, (double) availableKb() / 1048576.0, ringBytesPerChannel() / 1024.0);
    std::fflush (stdout);

    juce::Array<juce::var> steps;
    juce::Array<juce::var> limits;
    int ceiling = 0;
    juce::String stoppedBy;
    for (const int channels : options.steps)
    {
        const double seconds = std::clamp (options.stepBytes / (channels * rate * bytesPerSample), options.minSeconds, options.maxSeconds);
        // Each step starts on a quiet disk: the last step's files, removed, and dd's are settled.
        ::sync();
        std::this_thread::sleep_for (std::chrono::seconds (2));
        const auto step = runTake (folder, channels, seconds, 0.0, true);
        printStep (step);
        steps.add (stepToVar (step));
        if (step.clean)
            ceiling = channels;

        const auto next = limitsOfNext (step, cores);
        auto* l = new juce::DynamicObject();
        l->setProperty ("channels", channels * 2);
        juce::Array<juce::var> list;
        for (const auto& limit : next)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", limit.name);
            entry->setProperty ("headroom", limit.headroom);
            entry->setProperty ("detail", limit.detail);
            list.add (juce::var (entry));
        }
        l->setProperty ("limits", list);
        limits.add (juce::var (l));
        if (! next.empty())
            std::printf ("  for %d channels: the tightest is %s (%.2f times what it needs: %s)\n", channels * 2,
                         next.front().name.toRawUTF8(), next.front().headroom, next.front().detail.toRawUTF8());
        std::fflush (stdout);

        if (! step.clean)
        {
            stoppedBy = step.check.fault;
            break;
        }
    }

    juce::var flat;
    if (options.flatSeconds > 0.0)
    {
        std::printf ("Flat over time: %d channels for %.0f s\n", options.flatChannels, options.flatSeconds);
        std::fflush (stdout);
        const auto step = runTake (folder, options.flatChannels, options.flatSeconds, 10.0, false);
        printStep (step);
        flat = stepToVar (step);
    }

    folder.deleteRecursively();

    auto* root = new juce::DynamicObject();
    root->setProperty ("rate", rate);
    root->setProperty ("block", blockFrames);
    root->setProperty ("cores", cores);
    root->setProperty ("ring_seconds", engine::Take::ringSeconds);
    root->setProperty ("ring_kb_per_channel", ringBytesPerChannel() / 1024.0);
    root->setProperty ("step_bytes", options.stepBytes);
    root->setProperty ("steps", steps);
    root->setProperty ("next_limits", limits);
    root->setProperty ("ceiling", ceiling);
    root->setProperty ("stopped_by", stoppedBy);
    root->setProperty ("flat", flat);
    const juce::var result (root);
    if (options.out != juce::File())
        (void) options.out.replaceWithText (juce::JSON::toString (result));

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
