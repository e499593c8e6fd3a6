/*
 * Turns the text of Linux's /proc files into CPU seconds and kilobytes, times dd for the disk's
 * raw rate, and picks percentiles out of a list. Each call reads its file afresh and nothing is
 * kept between calls. The CPU figures are running totals, so the cost of a stretch is the
 * difference between two readings. Text that can't be read gives 0.0 for CPU and -1 for memory.
 */
#include "bench/Measurements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace ceiling
{
    namespace
    {
        double clockTicks() { return (double) sysconf (_SC_CLK_TCK); }

        // user + system seconds of the stat file's process or thread; its name (comm) into `name`, and
        // the seconds it waited for block I/O (the disk) into `blockIo` (0 unless the kernel accounts
        // it: sysctl kernel.task_delayacct=1)
        double statCpu (const juce::String& statText, juce::String* name = nullptr, double* blockIo = nullptr)
        {
            // The name may itself hold spaces and brackets, so it runs from the first "(" to the
            // last ")": "42 (a (b) c) S 1" gives "a (b) c". Splitting the whole line at spaces
            // would shift the fields after it.
            const int open = statText.indexOfChar ('('), close = statText.lastIndexOfChar (')');
            if (open < 0 || close < open)
                return 0.0;
            if (name != nullptr)
                *name = statText.substring (open + 1, close);
            const auto fields = juce::StringArray::fromTokens (statText.substring (close + 2), " ", "");
            // After the name: state is field 0, utime field 11, stime field 12.
            if (fields.size() < 13)
                return 0.0;
            // The kernel counts this wait in clock ticks too, as it does the CPU times.
            if (blockIo != nullptr && fields.size() > 39)
                *blockIo = (double) fields[39].getLargeIntValue() / clockTicks();
            return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / clockTicks();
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
    }

    double processCpu()
    {
        return statCpu (juce::File ("/proc/self/stat").loadFileAsString());
    }

    std::map<juce::String, double> threadCpu()
    {
        std::map<juce::String, double> byName;
        // Only threads alive now are listed, while the process's total also includes those that
        // have ended. A thread that ends before its file is read gives empty text and adds
        // nothing.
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

    juce::int64 rssKb() { return kilobytes ("/proc/self/status", "VmRSS"); }
    juce::int64 peakRssKb() { return kilobytes ("/proc/self/status", "VmHWM"); }
    juce::int64 availableKb() { return kilobytes ("/proc/meminfo", "MemAvailable"); }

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

    double ddBytesPerSecond (const juce::File& folder, std::int64_t bytes)
    {
        const auto target = folder.getChildFile ("dd.bin");
        // Whole MiB, rounded down but at least one: 3,000,000,000 bytes become 2861. The rate is
        // worked out from this count, not from the bytes asked for.
        const int megabytes = (int) std::max<std::int64_t> (1, bytes >> 20);
        const auto command = "dd if=/dev/zero of='" + target.getFullPathName() + "' bs=1M count=" + juce::String (megabytes)
                             + " conv=fdatasync status=none";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system (command.toRawUTF8());
        const double seconds = secondsSince (start);
        (void) target.deleteFile();
        return status == 0 && seconds > 0.0 ? (double) megabytes * 1048576.0 / seconds : 0.0;
    }

    double percentile (std::vector<double> values, double q)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        // Adding 0.5 before the cut to an integer takes the nearest position: for 100 values and q
        // = 0.99, 98.51 becomes index 98. The minimum keeps q = 1 on the last value.
        return values[(size_t) std::min ((double) values.size() - 1, q * (double) (values.size() - 1) + 0.5)];
    }
}
