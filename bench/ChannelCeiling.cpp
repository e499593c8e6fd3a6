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
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/CeilingStep.h"
#include "bench/Measurements.h"
#include "bench/Ramp.h"
#include "bench/StepLimits.h"
#include "engine/Take.h"

using namespace ceiling;

namespace
{
    // -- the command line ------------------------------------------------------------------------
    struct Options
    {
        // Without --out this stays a default File, which main takes to mean that the figures are
        // printed and no JSON is written.
        juce::File out;
        juce::File parent = juce::File ("/tmp");
        // Run in the order given, up to the first step that isn't clean, so the list should rise
        // for the ceiling to be the largest clean count.
        std::vector<int> steps { 256, 512, 1024, 2048, 4096 };
        double stepBytes = 3.0e9;      // bytes written per step at most...
        double minSeconds = 10.0;      // ...but never fewer seconds than this (twice what the rings hold)
        double maxSeconds = 20.0;
        double flatSeconds = 120.0;
        int flatChannels = 64;
    };

    // Takes the arguments in pairs, an option and its value, and overwrites only the defaults that
    // are named; with no arguments the defaults stand and it returns true. An unknown option ends
    // it at once with false, with the earlier pairs already applied, and main then prints the
    // usage and leaves before using them.
    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const juce::String value = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
            // getChildFile resolves a relative path against the working directory and takes an
            // absolute path as it is.
            if (arg == "--out") o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--folder") o.parent = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--step-bytes") o.stepBytes = value.getDoubleValue();
            else if (arg == "--min-seconds") o.minSeconds = value.getDoubleValue();
            else if (arg == "--max-seconds") o.maxSeconds = value.getDoubleValue();
            else if (arg == "--flat-seconds") o.flatSeconds = value.getDoubleValue();
            else if (arg == "--flat-channels") o.flatChannels = value.getIntValue();
            else if (arg == "--steps")
            {
                // The given list replaces the default one. Entries that don't read as a positive
                // number are dropped: "256,x,512" gives 256 and 512. If none is left, main runs no
                // step and goes straight to the flat run.
                o.steps.clear();
                for (const auto& n : juce::StringArray::fromTokens (value, ",", ""))
                    if (n.getIntValue() > 0)
                        o.steps.push_back (n.getIntValue());
            }
            else
                return false;
            // Steps over the value just used; the loop's own increment then moves to the next
            // option.
            ++i;
        }
        return true;
    }

    // -- output ----------------------------------------------------------------------------------
    juce::var stepToVar (const Step& s)
    {
        // The object is reference counted: the var returned at the end holds it, and it goes with
        // the last var that refers to it.
        auto* o = new juce::DynamicObject();
        o->setProperty ("channels", s.channels);
        o->setProperty ("seconds", s.seconds);
        o->setProperty ("clean", s.clean);
        o->setProperty ("fault", s.check.fault);
        // The cast picks var's 64-bit constructor: std::int64_t may be a different type from
        // juce::int64 of the same width, and the conversion would then be ambiguous.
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
        // Kept as -1 when the kernel doesn't account the wait, so that a reader of the JSON can
        // tell it from a true nought; printStep leaves the line out instead.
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
        // Stays an empty array for the ceiling's steps, which main runs with a print interval of
        // nought; the flat run fills it.
        juce::Array<juce::var> over;
        for (const auto& [t, rss] : s.rssOverTime)
        {
            auto* point = new juce::DynamicObject();
            point->setProperty ("t", t);
            point->setProperty ("rss_kb", (juce::int64) rss);
            // The growth since before the take, shared over the channels: with 64 channels,
            // 100,000 kB before and 164,000 kB now give 1,000 kB each. A figure that stays level
            // from point to point shows a take that doesn't grow with time.
            point->setProperty ("take_kb_per_channel", (double) (rss - s.rssBeforeKb) / s.channels);
            over.add (juce::var (point));
        }
        o->setProperty ("rss_over_time", over);
        return juce::var (o);
    }

    // Prints the main figures of stepToVar for a reader at the terminal. CPU figures are seconds
    // of CPU per second recorded, so 1.0 is one core fully busy.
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
        // MB here are millions of bytes, while the memory figures above are in units of 1024
        // bytes.
        std::printf ("  writes %.0f MB/s, dd %.0f MB/s; stop to closed %.2f s, read back in %.1f s\n",
                     s.writeBytesPerSecond / 1.0e6, s.ddBytesPerSecond / 1.0e6, s.closeSeconds, s.checkSeconds);
        // Output to a pipe or a file is buffered in full; without the flush a step's figures would
        // wait there while the next step runs.
        std::fflush (stdout);
    }
}

// Runs the steps, then the flat run, then removes the folder and writes the JSON. It returns 2 for
// bad arguments and 1 when the folder can't be made. A step that isn't clean still ends in 0: a
// script has to read "ceiling" and "stopped_by" to learn of it.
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
    // A name not yet taken, with a number added if need be, so the recursive delete at the end
    // removes only what this run has made.
    const auto folder = options.parent.getNonexistentChildFile ("brivel-ceiling", "", false);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "can't make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // The standard lets this be 0 where the number of cores can't be told.
    const int cores = (int) std::thread::hardware_concurrency();
    std::printf ("Recording into %s; %d cores, %.1f GiB available, rings of %.0f kB per channel\n",
                 folder.getFullPathName().toRawUTF8(), cores, (double) availableKb() / 1048576.0, ringBytesPerChannel() / 1024.0);
    std::fflush (stdout);

    juce::Array<juce::var> steps;
    juce::Array<juce::var> limits;
    // The channels of the last clean step, 0 when the first one fails. If 256 and 512 are clean
    // and 1024 is not, this ends as 512 and stoppedBy holds the fault found at 1024.
    int ceiling = 0;
    juce::String stoppedBy;
    for (const int channels : options.steps)
    {
        // The byte budget sets the length, within the two limits. At 48 kHz and 3 bytes a sample,
        // 256 channels would take 81 s for 3 GB and are cut to 20 s; 2048 get 10.2 s; 4096 would
        // get 5.1 s and are raised to 10 s, which writes about 5.9 GB. std::clamp requires
        // minSeconds to be no more than maxSeconds.
        const double seconds = std::clamp (options.stepBytes / (channels * rate * bytesPerSample), options.minSeconds, options.maxSeconds);
        // Each step starts on a quiet disk: the last step's files, removed, and dd's are settled.
        ::sync();
        std::this_thread::sleep_for (std::chrono::seconds (2));
        const auto step = runTake (folder, channels, seconds, 0.0, true);
        printStep (step);
        steps.add (stepToVar (step));
        if (step.clean)
            ceiling = channels;

        // Worked out for a failed step too, before the loop is left, so "next_limits" has one
        // entry for each entry of "steps".
        const auto next = limitsOfNext (step, cores);
        auto* l = new juce::DynamicObject();
        // Labelled with twice this step's channels whatever --steps says comes next; after the
        // default last step of 4096 the entry is for 8192, which isn't run.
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
        // The first entry is printed as the tightest, so this relies on limitsOfNext putting the
        // least headroom first.
        if (! next.empty())
            std::printf ("  for %d channels: the tightest is %s (%.2f times what it needs: %s)\n", channels * 2,
                         next.front().name.toRawUTF8(), next.front().headroom, next.front().detail.toRawUTF8());
        std::fflush (stdout);

        // Checked only after the step and its limits are stored, so the failing step is in the
        // JSON as well.
        if (! step.clean)
        {
            stoppedBy = step.check.fault;
            break;
        }
    }

    // Stays void when the flat run is switched off with --flat-seconds 0, and is then written to
    // the JSON as null.
    juce::var flat;
    if (options.flatSeconds > 0.0)
    {
        std::printf ("Flat over time: %d channels for %.0f s\n", options.flatChannels, options.flatSeconds);
        std::fflush (stdout);
        // Memory is sampled every 10 s, and dd is left out since this run is about memory. It
        // takes place even when a step above has failed.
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
    // From here the var owns root and, through it, the nested objects and arrays.
    const juce::var result (root);
    if (options.out != juce::File())
        (void) options.out.replaceWithText (juce::JSON::toString (result));

    // Objects registered for deletion at shutdown may still use the message manager as they go, so
    // they are deleted before it.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
