/*
 * Finds WAV files in folders and turns each one's header into a TakeFileOnDisk, with a cache that
 * spares unchanged files a second reading. The header work meets in openTakeFile, which opens a
 * file once, walks its chunks under a deadline and fills the description from the layout, the bext
 * metadata, the cue markers and the iXML text. The folder functions build on wavFilesIn, while
 * entriesIn also gives the sizes and times that the cache compares. The cache's methods share one
 * map behind one lock.
 */
#include "engine/TakesOnDisk.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unordered_set>
#include <cstring>

#include "engine/IxmlChunk.h"
#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"

namespace engine
{
// For callers with no use for the reason: it is written to a local string and dropped.
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file)
{
    juce::String problem;
    return openWavReader (file, problem);
}

// No deadline is set on this path, so a slow disk is waited for, unlike in openTakeFile.
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file, juce::String& problem)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    return openWavFile (file, problem);
}

std::unique_ptr<WavFileReader> openTakeFile (const juce::File& file, TakeFileOnDisk& read)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    read = {};
    read.file = file;

    auto stream = ForeignFileStream::open (file, read.problem);
    if (stream == nullptr)
        return nullptr;
    // One moment in time for all the header reads below together, not an allowance for each of
    // them.
    stream->setDeadline (ForeignFileStream::Clock::now() + std::chrono::milliseconds (headerReadMilliseconds));

    // This reference outlives the move of `stream` into the reader: the object stays where it is
    // and only its owner changes. It holds as long as `reader` does.
    auto& in = *stream;
    const auto layout = readWavLayout (in);
    // The reader reads the bext chunk into its metadata as it is made, under the same deadline.
    auto reader = layout.readable() ? std::make_unique<WavFileReader> (std::move (stream), layout) : nullptr;
    const auto ixml = layout.readable() ? readIxmlText (in, layout) : std::nullopt;
    auto markers = layout.readable() ? readCueMarkers (in, layout) : std::vector<TakeMarker>();
    const auto closingMark = layout.readable() ? readRegionMark (in, layout) : RegionMark::none;
    // Asked before the layout's own problem, since a read refused by the deadline looks like a
    // short or missing chunk. It also throws away a readable layout whose metadata or markers may
    // have been lost to the deadline.
    if (in.timedOut())
    {
        read.problem = "its header could not be read in time";
        read.late = true;
        return nullptr;
    }
    if (! layout.readable())
    {
        read.problem = layout.problem;
        return nullptr;
    }
    const auto& values = reader->metadataValues;

    read.readable = true;
    read.numChannels = layout.numChannels;
    read.sampleRate = layout.sampleRate;
    read.bitsPerSample = layout.bitsPerSample;
    read.floatingPoint = layout.floatingPoint;
    read.lengthSamples = layout.lengthSamples();
    read.claimedSamples = layout.claimedSamples();
    read.uncountedBytes = layout.uncountedBytes;
    // readBextFields sets all its fields or none, so the key shows that a bext chunk was read, and
    // the date must parse as well. Without a chunk the time reference below becomes 0, which is
    // also midnight: check hasStart first.
    read.hasStart = values.containsKey (juce::WavAudioFormat::bwavTimeReference)
                    && daysSinceEpoch (values[juce::WavAudioFormat::bwavOriginationDate]).has_value();
    read.timeReference = values[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
    read.date = values[juce::WavAudioFormat::bwavOriginationDate].trim();
    read.markers = std::move (markers);
    read.closingMark = closingMark;

    if (ixml)
        if (const auto fields = parseIxml (*ixml))
        {
            read.trackName = fields->trackName;
            // A negative channel becomes 0, the value for no number.
            read.trackNumber = juce::jmax (0, fields->channel);
            read.utcOffsetSeconds = fields->utcOffsetSeconds;
            read.notes = fields->notes;
            read.takeNumber = fields->take;
            read.familyUid = fields->familyUid;
            // A count of files means something only with the set's identifier, so without one it
            // stays 0.
            read.filesInSet = fields->familyUid.isNotEmpty() ? fields->totalFiles : 0;
        }

    // The audio is read without the header's deadline: a copy takes as long as the file is long.
    in.setDeadline (ForeignFileStream::Clock::time_point::max());
    return reader;
}

TakeFileOnDisk readTakeFile (const juce::File& file)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    TakeFileOnDisk read;
    (void) openTakeFile (file, read);
    // The reader was dropped on the line above, which closed the file. A failure needs no test
    // here, as `readable` and `problem` already carry it.
    return read;
}

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::Array<juce::File> wavs;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.existsAsFile() && file.hasFileExtension ("wav"))
            wavs.add (file);
    wavs.sort();
    return wavs;
}

namespace
{
    // The sub-folders of a folder (one level) that hold WAV files, by name, with their files.
    std::vector<TakeFolder> subFolderTakes (const juce::File& folder)
    {
        auto subs = folder.findChildFiles (juce::File::findDirectories, false, "*");
        subs.sort();
        std::vector<TakeFolder> takes;
        // Sub-folders without WAV files are left out, so a take listed here has at least one file.
        for (const auto& sub : subs)
            if (auto files = wavFilesIn (sub); ! files.isEmpty())
                takes.push_back ({ sub, std::move (files) });
        return takes;
    }
}

// WAV files in the folder itself hide its sub-folders: with a.wav beside day1/b.wav, the result is
// one take holding a.wav alone.
std::vector<TakeFolder> takesNamedBy (const juce::File& folder)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (auto files = wavFilesIn (folder); ! files.isEmpty())
        return { { folder, std::move (files) } };
    return subFolderTakes (folder);
}

juce::Array<juce::File> takeFoldersIn (const juce::File& folder)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::Array<juce::File> takes;
    for (const auto& take : subFolderTakes (folder))
        takes.add (take.folder);
    return takes;
}

std::vector<FolderEntry> entriesIn (const juce::File& folder, const std::function<bool (const juce::String&)>& wanted)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    std::vector<FolderEntry> found;
    DIR* listing = opendir (folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return found;

    while (const auto* entry = readdir (listing))
    {
        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
            continue;
        // The name is offered to `wanted` before any stat, so a refused entry costs no further
        // disk access.
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (! wanted (name))
            continue;

        FolderEntry e;
        e.name = name;
        // No stat is made here, so bytes and modifiedNs stay 0. A folder that came as DT_UNKNOWN
        // has them filled, so they tell nothing dependable about folders.
        if (entry->d_type == DT_DIR)
        {
            e.isFolder = true;
        }
        else if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
        {
            // Some file systems leave the type unknown, and then the mode decides. An entry that
            // vanished since readdir fails the stat and is skipped. Links, pipes and devices of
            // known type reach neither branch and are dropped below.
            struct stat info {};
            if (fstatat (dirfd (listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            e.isFolder = S_ISDIR (info.st_mode);
            e.isFile = S_ISREG (info.st_mode);
            e.bytes = (juce::int64) info.st_size;
            e.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        }
        if (e.isFolder || e.isFile)
            found.push_back (std::move (e));
    }
    closedir (listing);
    return found;
}

TakeFileOnDisk TakeFileCache::read (const juce::File& file, juce::int64 bytes, juce::int64 modifiedNs)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto path = file.getFullPathName().toStdString();
    {
        const juce::ScopedLock sl (lock);
        // Both figures must match exactly; an older time counts as a change just as a newer one
        // does.
        if (const auto known = entries.find (path);
            known != entries.end() && known->second.bytes == bytes && known->second.modifiedNs == modifiedNs)
            return known->second.read;
    }

    auto read = readTakeFile (file);

    // Taken after the header was read. A file modified 1.5 s before this moment has an age of
    // 1500000000, under settleNs, so it is not kept and any older entry for its path goes. A file
    // found unreadable is kept like others unless it was late.
    const auto nowNs = juce::Time::currentTimeMillis() * 1000000;
    const juce::ScopedLock sl (lock);
    if (nowNs - modifiedNs >= settleNs && ! read.late)
        entries[path] = { bytes, modifiedNs, read };
    else
        entries.erase (path);
    return read;
}

void TakeFileCache::keepOnly (const std::vector<juce::String>& paths)
{
    // Built before the lock is taken, so that other callers wait only for the sweep.
    std::unordered_set<std::string> kept;
    kept.reserve (paths.size());
    for (const auto& path : paths)
        kept.insert (path.toStdString());

    const juce::ScopedLock sl (lock);
    // erase returns the iterator after the removed entry, so the loop must not advance it again.
    for (auto e = entries.begin(); e != entries.end();)
        e = kept.count (e->first) > 0 ? std::next (e) : entries.erase (e);
}

std::vector<TakeFileOnDisk> TakeFileCache::readAll (const std::vector<Listed>& files)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    std::vector<TakeFileOnDisk> reads (files.size());
    std::vector<std::string> paths;
    paths.reserve (files.size());
    for (const auto& f : files)
        paths.push_back (f.file.getFullPathName().toStdString());

    // Positions in `files`, not paths, so each late result lands in its own slot and the order
    // holds.
    std::vector<size_t> missing;
    {
        const juce::ScopedLock sl (lock);
        for (size_t i = 0; i < files.size(); ++i)
        {
            if (const auto known = entries.find (paths[i]);
                known != entries.end() && known->second.bytes == files[i].bytes && known->second.modifiedNs == files[i].modifiedNs)
                reads[i] = known->second.read;
            else
                missing.push_back (i);
        }
    }
    if (missing.empty())
        return reads;

    for (const auto i : missing)
        reads[i] = readTakeFile (files[i].file);

    // One clock reading, made after the last header, judges the whole batch.
    const auto nowNs = juce::Time::currentTimeMillis() * 1000000;
    const juce::ScopedLock sl (lock);
    for (const auto i : missing)
    {
        if (nowNs - files[i].modifiedNs >= settleNs && ! reads[i].late)
            entries[paths[i]] = { files[i].bytes, files[i].modifiedNs, reads[i] };
        else
            entries.erase (paths[i]);
    }
    return reads;
}

void TakeFileCache::keepOnlyIn (const std::vector<juce::String>& folders, const std::vector<juce::String>& paths)
{
    std::unordered_set<std::string> listedFolders, kept;
    for (const auto& folder : folders)
        listedFolders.insert (folder.toStdString());
    for (const auto& path : paths)
        kept.insert (path.toStdString());

    const juce::ScopedLock sl (lock);
    // Starting empty costs each file one more reading, but bounds the map.
    if (entries.size() > maxEntries)
    {
        entries.clear();
        return;
    }
    for (auto e = entries.begin(); e != entries.end();)
    {
        // The parent folder is compared exactly: /takes/a/1.wav belongs to /takes/a, so listing
        // only /takes leaves it alone. The folders must therefore come without a closing slash.
        const auto slash = e->first.rfind ('/');
        const bool inListed = slash != std::string::npos && listedFolders.count (e->first.substr (0, slash)) > 0;
        e = inListed && kept.count (e->first) == 0 ? entries.erase (e) : std::next (e);
    }
}

size_t TakeFileCache::size() const
{
    const juce::ScopedLock sl (lock);
    return entries.size();
}
}
