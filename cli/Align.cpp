#include "cli/Align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

#include "cli/AlignCopy.h"
#include "cli/AlignStretch.h"
#include "engine/BroadcastTime.h"
#include "engine/BroadcastWave.h"
#include "engine/TakesOnDisk.h"
#include "engine/WavChunks.h"
#include "util/QuitSignals.h"

namespace cli
{
    namespace
    {
        // The local start, with its offset from UTC when the take carries it:
        // "2026-03-29 03:00:00.000000+02:00".
        juce::String startText (const TakeOnDisk& take)
        {
            auto text = take.date + " " + engine::timeText (take.timeReference, take.sampleRate, true);
            if (take.utcOffsetSeconds.has_value())
                text << engine::utcOffsetText (*take.utcOffsetSeconds);
            return text;
        }

        juce::int64 offsetSamples (int seconds, double sampleRate)
        {
            return (juce::int64) std::llround ((double) seconds * sampleRate);
        }

        // The take's files (sorted) and what their headers say; nullopt with the reason when a file
        // is not a mono WAV file or its files disagree on rate, bits or start.
        std::optional<TakeOnDisk> readTake (const engine::TakeFolder& listed, juce::String& error)
        {
            const auto& folder = listed.folder;
            TakeOnDisk take;
            take.folder = folder;
            take.files = listed.files;

            if (take.files.isEmpty())
            {
                error = folder.getFullPathName() + " holds no WAV files";
                return std::nullopt;
            }

            bool first = true;

            for (const auto& file : take.files)
            {
                if (quitSignalPending())
                {
                    error = stoppedBySignal;
                    return std::nullopt;
                }

                engine::TakeFileOnDisk read;
                std::shared_ptr<engine::WavFileReader> reader = engine::openTakeFile (file, read);

                if (! read.readable)
                {
                    error = file.getFullPathName() + " can't be read: " + read.problem;
                    return std::nullopt;
                }

                if (read.numChannels != 1)
                {
                    error = file.getFullPathName() + " is not a mono WAV file";
                    return std::nullopt;
                }

                // A header claiming more audio than the file holds (a file cut short, or a header
                // that lies) is read as what the file holds.
                if (read.claimedSamples > read.lengthSamples)
                    take.notes.add (file.getFullPathName() + ": its header claims " + juce::String (read.claimedSamples)
                                    + " samples, the file holds " + juce::String (read.lengthSamples) + ": read as "
                                    + juce::String (read.lengthSamples));
                take.readers.push_back (std::move (reader));

                if (first)
                {
                    take.sampleRate = read.sampleRate;
                    take.bitsPerSample = read.bitsPerSample;
                    take.lengthSamples = read.lengthSamples;
                    take.hasStart = read.hasStart;
                    take.timeReference = read.timeReference;
                    take.date = read.date;
                    take.utcOffsetSeconds = read.utcOffsetSeconds;
                    first = false;
                    continue;
                }

                if (read.sampleRate != take.sampleRate || read.bitsPerSample != take.bitsPerSample || read.hasStart != take.hasStart
                    || (read.hasStart && (read.timeReference != take.timeReference || read.date != take.date
                                          || read.utcOffsetSeconds != take.utcOffsetSeconds)))
                {
                    error = "the files in " + folder.getFullPathName() + " differ in rate, bits, start time or zone: not one take";
                    return std::nullopt;
                }

                take.lengthSamples = juce::jmin (take.lengthSamples, read.lengthSamples);
            }

            return take;
        }
    }

    juce::int64 TakeOnDisk::startSample (bool localClock) const
    {
        // The local date and time less the offset: a start at 01:30 local on the 1st, 2 hours
        // ahead of UTC, is 23:30 UTC on the day before.
        const auto local = engine::samplesSinceEpoch (date, timeReference, sampleRate);
        return localClock ? local : local - offsetSamples (utcOffsetSeconds.value_or (0), sampleRate);
    }

    std::vector<TakeOnDisk> findTakes (const juce::File& folder, juce::String& error)
    {
        std::vector<TakeOnDisk> takes;

        if (! folder.isDirectory())
        {
            error = folder.getFullPathName() + " is not a folder";
            return takes;
        }

        // A folder of WAV files is one take; otherwise its sub-folders are the takes.
        for (const auto& takeFolder : engine::takesNamedBy (folder))
        {
            if (auto take = readTake (takeFolder, error))
                takes.push_back (std::move (*take));
            else
                return {};
        }

        if (takes.empty())
            error = folder.getFullPathName() + " holds no takes (folders of WAV files)";

        return takes;
    }

    bool comparesLocalClocks (const std::vector<TakeOnDisk>& takes, bool sameZone)
    {
        if (sameZone)
            return true;
        return std::any_of (takes.begin(), takes.end(), [] (const TakeOnDisk& t) { return ! t.utcOffsetSeconds.has_value(); });
    }

    juce::String zoneRefusal (const std::vector<TakeOnDisk>& takes, bool sameZone)
    {
        if (sameZone || takes.size() < 2)
            return {};

        for (const auto& take : takes)
            if (! take.hasStart)
                return {};

        for (const auto& take : takes)
            if (! take.utcOffsetSeconds.has_value())
                return take.folder.getFullPathName() + " does not say which zone its start time is in (made before its files "
                       "carried it, or by another recorder): local times of different zones, or either side of a change "
                       "of summer time, would line up hours apart. If all the takes were made on clocks of one zone, "
                       "give --same-zone";
        return {};
    }

    namespace
    {
        // Where the takes stand against each other, when they can be lined up: all with start
        // times, at one rate, with zones (see zoneRefusal); otherwise nullopt and the reason (that
        // of the first take with one).
        std::optional<TakesLinedUp> linedUp (const std::vector<TakeOnDisk>& takes, juce::String& error, bool sameZone)
        {
            for (const auto& take : takes)
            {
                if (! take.hasStart)
                {
                    error = take.folder.getFullPathName() + " has no start time (record it with --bwf)";
                    return std::nullopt;
                }

                if (take.sampleRate != takes.front().sampleRate)
                    break;   // lineUp() gives the reason
            }

            const bool local = comparesLocalClocks (takes, sameZone);
            std::vector<TakeSpan> spans;
            for (const auto& take : takes)
                spans.push_back ({ take.startSample (local), take.lengthSamples, take.sampleRate });

            auto lined = lineUp (spans, error);
            if (! lined)
                return std::nullopt;

            if (const auto refusal = zoneRefusal (takes, sameZone); refusal.isNotEmpty())
            {
                error = refusal;
                return std::nullopt;
            }
            return lined;
        }
    }

    std::optional<std::vector<juce::int64>> startOffsets (const std::vector<TakeOnDisk>& takes, juce::String& error,
                                                          bool sameZone)
    {
        const auto lined = linedUp (takes, error, sameZone);
        if (! lined)
            return std::nullopt;
        return lined->offsets;
    }

    std::optional<juce::Array<juce::File>> trimTakes (const std::vector<TakeOnDisk>& takes, const juce::File& out,
                                                      juce::String& error, bool sameZone)
    {
        const auto lined = linedUp (takes, error, sameZone);
        if (! lined)
            return std::nullopt;

        if (lined->sharedLength == 0)
        {
            error = "the takes share no moment: nothing to trim to";
            return std::nullopt;
        }

        // The framework's writer, which the copies of files of other sizes go through, writes every
        // 32-bit file as floating point: a copy of 32-bit integers would be other samples.
        for (const auto& take : takes)
            if (take.bitsPerSample == 32 && ! take.readers.empty() && take.readers.front() != nullptr
                && ! take.readers.front()->usesFloatingPointData)
            {
                error = take.folder.getFullPathName() + " holds 32-bit integer samples: align trims 8-, 16- and 24-bit "
                        "and 32-bit floating-point files only";
                return std::nullopt;
            }

        // Where each take goes; nothing already there is replaced.
        juce::Array<juce::File> folders;
        for (const auto& take : takes)
        {
            const auto name = take.folder.getFileName();
            auto folder = out.getChildFile (name);
            for (int n = 2; folders.contains (folder); ++n)
                folder = out.getChildFile (name + "-" + juce::String (n));

            for (const auto& file : take.files)
            {
                if (folder.getChildFile (file.getFileName()).exists())
                {
                    error = folder.getChildFile (file.getFileName()).getFullPathName() + " exists already";
                    return std::nullopt;
                }
            }
            folders.add (folder);
        }

        for (size_t t = 0; t < takes.size(); ++t)
        {
            const auto& take = takes[t];
            const auto& folder = folders[(int) t];

            if (! folder.createDirectory())
            {
                error = folder.getFullPathName() + " could not be made";
                return std::nullopt;
            }

            // The shared stretch starts this far into the take; the copy's start is given on the
            // take's own local clock.
            const auto into = lined->into[t];
            juce::Array<juce::File> copied;
            for (int f = 0; f < take.files.size(); ++f)
            {
                const auto target = folder.getChildFile (take.files[f].getFileName());
                if (! copyStretch (take.readers[(size_t) f].get(), target, into, lined->sharedLength,
                                   take.startSample (true) + into, take.sampleRate, error)
                    || (quitSignalPending() && ! copyStopped (target, error)))
                {
                    // Stopped by a quit signal, a take keeps no copies: some of its channels alone
                    // would pass for the take.
                    if (error == stoppedBySignal)
                    {
                        for (const auto& made : copied)
                            (void) made.deleteFile();
                        (void) folder.deleteFile();   // only when empty
                    }
                    return std::nullopt;
                }
                copied.add (target);
            }
        }

        return folders;
    }

    int align (const AlignOptions& options)
    {
        // Every file of every take stays open from its header's reading to its copy: as many
        // descriptors as the system lets this process have.
        if (rlimit files {}; getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
        {
            files.rlim_cur = files.rlim_max;
            (void) setrlimit (RLIMIT_NOFILE, &files);
        }

        std::vector<TakeOnDisk> takes;

        for (const auto& name : options.folders)
        {
            juce::String error;
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (name);
            auto found = findTakes (folder, error);
            if (found.empty())
            {
                printError (error);
                return error == stoppedBySignal ? interrupted : fileError;
            }
            for (auto& take : found)
            {
                for (const auto& note : take.notes)
                    printError ("note: " + note);
                takes.push_back (std::move (take));
            }
        }

        // Takes whose zones are not known are not lined up on a guess: the option says they share one.
        if (const auto refusal = zoneRefusal (takes, options.sameZone); refusal.isNotEmpty())
        {
            printError (refusal);
            return usageError;
        }

        juce::String error;
        const auto offsets = startOffsets (takes, error, options.sameZone);
        if (! offsets)
        {
            printError (error);
            return fileError;
        }

        const double rate = takes.front().sampleRate;
        std::printf ("%-40s  %-32s  %14s  %10s\n", "take", "start", "offset", "length");
        for (size_t t = 0; t < takes.size(); ++t)
        {
            const auto& take = takes[t];
            std::printf ("%-40s  %-32s  %14lld  %10s\n", take.folder.getFullPathName().toRawUTF8(), startText (take).toRawUTF8(),
                         (long long) (*offsets)[t], engine::timeText (take.lengthSamples, rate, true).dropLastCharacters (3).toRawUTF8());
        }
        std::printf ("offsets in samples at %d Hz from the earliest start, %s\n", (int) rate,
                     comparesLocalClocks (takes, options.sameZone) ? "by the local clocks" : "in UTC");

        // Said to share a zone, takes whose files say otherwise are lined up as asked, but not quietly.
        if (options.sameZone)
            for (const auto& take : takes)
                if (take.utcOffsetSeconds && takes.front().utcOffsetSeconds && *take.utcOffsetSeconds != *takes.front().utcOffsetSeconds)
                {
                    printError ("note: " + takes.front().folder.getFullPathName() + " was made at UTC"
                                + engine::utcOffsetText (*takes.front().utcOffsetSeconds) + " and " + take.folder.getFullPathName()
                                + " at UTC" + engine::utcOffsetText (*take.utcOffsetSeconds)
                                + ": --same-zone lines them up by their local clocks all the same");
                    break;
                }

        if (options.trim)
        {
            const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (options.out);
            const auto written = trimTakes (takes, out, error, options.sameZone);
            if (! written)
            {
                printError (error);
                return error == stoppedBySignal ? interrupted : fileError;
            }

            for (const auto& folder : *written)
                std::printf ("trimmed: %s\n", folder.getFullPathName().toRawUTF8());
        }

        std::fflush (stdout);
        return ok;
    }
}
