#include "cli/Align.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/TakesOnDisk.h"

namespace cli
{
    namespace
    {
        juce::String dateOf (juce::int64 days)
        {
            using namespace std::chrono;
            const year_month_day day { sys_days { std::chrono::days { days } } };
            return juce::String::formatted ("%04d-%02u-%02u", (int) day.year(), (unsigned) day.month(), (unsigned) day.day());
        }

        // Samples since midnight as "hh:mm:ss" and, with `fraction`, ".uuuuuu".
        juce::String timeOfDay (juce::int64 sinceMidnight, double sampleRate, bool fraction)
        {
            const auto micros = (juce::int64) std::llround ((double) sinceMidnight * 1.0e6 / sampleRate);
            const auto seconds = micros / 1000000;
            auto text = juce::String::formatted ("%02d:%02d:%02d", (int) (seconds / 3600), (int) (seconds / 60 % 60), (int) (seconds % 60));
            if (fraction)
                text << juce::String::formatted (".%06d", (int) (micros % 1000000));
            return text;
        }

        juce::String startText (const TakeOnDisk& take)
        {
            return take.date + " " + timeOfDay (take.timeReference, take.sampleRate, true);
        }

        // The take's files (sorted) and what their headers say; nullopt with the reason when a file
        // is not a mono WAV file or its files disagree on rate, bits or start.
        std::optional<TakeOnDisk> readTake (const juce::File& folder, juce::String& error)
        {
            TakeOnDisk take;
            take.folder = folder;
            take.files = wavFilesIn (folder);

            if (take.files.isEmpty())
            {
                error = folder.getFullPathName() + " holds no WAV files";
                return std::nullopt;
            }

            bool first = true;

            for (const auto& file : take.files)
            {
                const auto read = readTakeFile (file);

                if (! read.readable || read.numChannels != 1)
                {
                    error = file.getFullPathName() + " is not a mono WAV file";
                    return std::nullopt;
                }

                if (first)
                {
                    take.sampleRate = read.sampleRate;
                    take.bitsPerSample = read.bitsPerSample;
                    take.lengthSamples = read.lengthSamples;
                    take.hasStart = read.hasStart;
                    take.timeReference = read.timeReference;
                    take.date = read.date;
                    first = false;
                    continue;
                }

                if (read.sampleRate != take.sampleRate || read.bitsPerSample != take.bitsPerSample || read.hasStart != take.hasStart
                    || (read.hasStart && (read.timeReference != take.timeReference || read.date != take.date)))
                {
                    error = "the files in " + folder.getFullPathName() + " differ in rate, bits or start time: not one take";
                    return std::nullopt;
                }

                take.lengthSamples = juce::jmin (take.lengthSamples, read.lengthSamples);
            }

            return take;
        }
    }

    juce::int64 TakeOnDisk::startSample() const
    {
        return samplesSinceEpoch (date, timeReference, sampleRate);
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
        const auto folders = wavFilesIn (folder).isEmpty() ? takeFoldersIn (folder) : juce::Array<juce::File> { folder };

        for (const auto& takeFolder : folders)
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

    std::optional<std::vector<juce::int64>> startOffsets (const std::vector<TakeOnDisk>& takes, juce::String& error)
    {
        for (const auto& take : takes)
        {
            if (! take.hasStart)
            {
                error = take.folder.getFullPathName() + " has no start time (record it with --bwf)";
                return std::nullopt;
            }

            if (take.sampleRate != takes.front().sampleRate)
            {
                error = "the takes are at different rates (" + juce::String (takes.front().sampleRate) + " and "
                        + juce::String (take.sampleRate) + " Hz): they can't be lined up sample for sample";
                return std::nullopt;
            }
        }

        juce::int64 earliest = std::numeric_limits<juce::int64>::max();
        for (const auto& take : takes)
            earliest = juce::jmin (earliest, take.startSample());

        std::vector<juce::int64> offsets;
        for (const auto& take : takes)
            offsets.push_back (take.startSample() - earliest);
        return offsets;
    }

    namespace
    {
        // Copies samples [from, from + length) of `source` into a new file with the given start.
        bool copyStretch (const juce::File& source, const juce::File& target, juce::int64 from, juce::int64 length,
                          juce::int64 newStart, double sampleRate, juce::String& error)
        {
            const auto reader = openWavReader (source);
            if (reader == nullptr)
            {
                error = source.getFullPathName() + " could not be read";
                return false;
            }

            // The copy keeps the description and originator; its start moves to the stretch's.
            auto metadata = reader->metadataValues;
            const auto perDay = samplesPerDay (sampleRate);
            const auto days = newStart >= 0 ? newStart / perDay : (newStart - perDay + 1) / perDay;
            const auto sinceMidnight = newStart - days * perDay;
            metadata.set (juce::WavAudioFormat::bwavTimeReference, juce::String (sinceMidnight));
            metadata.set (juce::WavAudioFormat::bwavOriginationDate, dateOf (days));
            metadata.set (juce::WavAudioFormat::bwavOriginationTime, timeOfDay (sinceMidnight, sampleRate, false));

            juce::StringPairArray bext;   // only the bext fields: nothing else of the source's is carried over
            for (const auto* key : { juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavOriginator,
                                     juce::WavAudioFormat::bwavOriginatorRef, juce::WavAudioFormat::bwavOriginationDate,
                                     juce::WavAudioFormat::bwavOriginationTime, juce::WavAudioFormat::bwavTimeReference,
                                     juce::WavAudioFormat::bwavCodingHistory })
                if (metadata.containsKey (key))
                    bext.set (key, metadata[key]);

            auto stream = target.createOutputStream();
            if (stream == nullptr)
            {
                error = target.getFullPathName() + " could not be made";
                return false;
            }

            juce::WavAudioFormat wav;
            auto* out = stream.get();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, 1,
                                                                                 (int) reader->bitsPerSample, bext, 0));
            if (writer == nullptr)
            {
                error = target.getFullPathName() + " could not be made";
                stream.reset();
                (void) target.deleteFile();
                return false;
            }
            stream.release();   // owned by the writer

            // A copy that could not be written whole is removed: its header would claim samples
            // it lacks. The reason is the file system's.
            const auto failed = [&]
            {
                // A short write leaves no error behind in the stream: a volume with no room left
                // is then the reason.
                auto reason = out->getStatus().failed() ? " (" + out->getStatus().getErrorMessage() + ")" : juce::String();
                if (reason.isEmpty() && target.getParentDirectory().getBytesFreeOnVolume() < 65536)
                    reason = " (" + juce::String (std::strerror (ENOSPC)) + ")";
                writer.reset();
                (void) target.deleteFile();
                error = target.getFullPathName() + " could not be written" + reason;
                return false;
            };

            // Whole 32-bit integers on both sides: 16- and 24-bit samples are copied bit for bit.
            constexpr int block = 65536;
            juce::HeapBlock<int> samples (block);
            int* channels[] = { samples.get(), nullptr };

            for (juce::int64 done = 0; done < length;)
            {
                const int n = (int) juce::jmin ((juce::int64) block, length - done);
                if (! reader->read (channels, 1, from + done, n, true)
                    || ! writer->write (const_cast<const int**> (channels), n))
                    return failed();
                done += n;
            }

            // The last buffered block and the final header, checked: the writer's own closing
            // writes them again, in place, with nothing new.
            if (! writer->flush() || ! (out->flush(), out->getStatus().wasOk()))
                return failed();
            const auto end = out->getPosition();
            writer.reset();

            const auto copy = openWavReader (target);
            if (target.getSize() < end || copy == nullptr || copy->lengthInSamples != length)
            {
                (void) target.deleteFile();
                error = target.getFullPathName() + " could not be written whole";
                return false;
            }
            return true;
        }
    }

    std::optional<juce::Array<juce::File>> trimTakes (const std::vector<TakeOnDisk>& takes, const juce::File& out,
                                                      juce::String& error)
    {
        const auto offsets = startOffsets (takes, error);
        if (! offsets)
            return std::nullopt;

        juce::int64 latestStart = std::numeric_limits<juce::int64>::min();
        juce::int64 earliestEnd = std::numeric_limits<juce::int64>::max();
        for (const auto& take : takes)
        {
            latestStart = juce::jmax (latestStart, take.startSample());
            earliestEnd = juce::jmin (earliestEnd, take.startSample() + take.lengthSamples);
        }

        if (earliestEnd <= latestStart)
        {
            error = "the takes share no moment: nothing to trim to";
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

            for (const auto& file : take.files)
                if (! copyStretch (file, folder.getChildFile (file.getFileName()), latestStart - take.startSample(),
                                   earliestEnd - latestStart, latestStart, take.sampleRate, error))
                    return std::nullopt;
        }

        return folders;
    }

    int align (const AlignOptions& options)
    {
        std::vector<TakeOnDisk> takes;

        for (const auto& name : options.folders)
        {
            juce::String error;
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (name);
            auto found = findTakes (folder, error);
            if (found.empty())
            {
                printError (error);
                return fileError;
            }
            for (auto& take : found)
                takes.push_back (std::move (take));
        }

        juce::String error;
        const auto offsets = startOffsets (takes, error);
        if (! offsets)
        {
            printError (error);
            return fileError;
        }

        const double rate = takes.front().sampleRate;
        std::printf ("%-40s  %-26s  %14s  %10s\n", "take", "start", "offset", "length");
        for (size_t t = 0; t < takes.size(); ++t)
        {
            const auto& take = takes[t];
            std::printf ("%-40s  %-26s  %14lld  %10s\n", take.folder.getFullPathName().toRawUTF8(), startText (take).toRawUTF8(),
                         (long long) (*offsets)[t], timeOfDay (take.lengthSamples, rate, true).dropLastCharacters (3).toRawUTF8());
        }
        std::printf ("offsets in samples at %d Hz from the earliest start\n", (int) rate);

        if (options.trim)
        {
            const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (options.out);
            const auto written = trimTakes (takes, out, error);
            if (! written)
            {
                printError (error);
                return fileError;
            }

            for (const auto& folder : *written)
                std::printf ("trimmed: %s\n", folder.getFullPathName().toRawUTF8());
        }

        std::fflush (stdout);
        return ok;
    }
}
