#pragma once

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <optional>
#include <vector>

#include "engine/BroadcastTime.h"   // the starts' dates and times, for the takes' readers
#include "engine/CueChunks.h"
#include "engine/TakeNotes.h"

namespace engine
{
// Takes already on the disk, as `align` and the remote API find and read them: the folders that
// hold WAV files, and what each file's header says (rate, bits, length, Broadcast Wave start and
// its zone, the channel's name).
// Plain file work: any thread but the audio thread.

// One WAV file as its header tells it.
struct TakeFileOnDisk
{
    juce::File file;
    bool readable = false;            // a WAV file whose header and audio can be read
    juce::String problem;             // why it can't be, when it can't ("it is cut off in its header ...")
    bool late = false;                // its header could not be read within headerReadMilliseconds (read again next time)
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;       // IEEE float samples (32 bits), not PCM
    juce::int64 lengthSamples = 0;    // what the file holds
    juce::int64 claimedSamples = 0;   // what its header claims: more than it holds when the header lies or the file was cut
    juce::int64 uncountedBytes = 0;   // bytes after its audio that its header does not count (WavLayout::uncountedBytes)
    bool hasStart = false;            // a bext chunk with a start time (a TimeReference and a date)
    juce::int64 timeReference = 0;    // samples since local midnight, as the chunk says
    juce::String date;                // "yyyy-mm-dd", as the chunk says
    juce::String trackName;           // the channel's name, from an iXML chunk; empty without one
    int trackNumber = 0;              // the 1-based channel the iXML chunk gives; 0 without one
    std::optional<int> utcOffsetSeconds;   // the zone of the start's local time (local less UTC), from the
                                           // iXML chunk; nothing in files made before it was written or by others
    std::vector<TakeMarker> markers;  // its cue points and their labels (engine/CueChunks.h), in its cue chunk's order
    RegionMark closingMark = RegionMark::none;   // whether its marker region says it was closed (engine/CueChunks.h)
    TakeNotes notes;                  // the take's scene, note and circle, from the iXML chunk
    int takeNumber = 0;               // the take's number (iXML's TAKE); 0 without one
    juce::String familyUid;           // the take's file set (iXML's FAMILY_UID); empty without one
    int filesInSet = 0;               // how many files that set has (iXML's TOTAL_FILES); 0 without one
};

// The longest that reading one file's header may take: a file on a disk that answers slowly is
// listed as unreadable rather than holding up its reader.
inline constexpr int headerReadMilliseconds = 1000;

// What the header of `file` says, read once from one opening of it with the bounded chunk reader
// (engine/WavChunks.h); `readable` is false (with the reason in `problem`, and the figures 0)
// when it is no WAV file that can be read.
TakeFileOnDisk readTakeFile (const juce::File& file);

// A reader of the file's audio (engine/WavChunks.h); nullptr when it is no WAV file that can be
// read, with the reason in `problem` when asked.
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file);
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file, juce::String& problem);

class WavFileReader;

// Both from one opening of `file`: what its header says (as readTakeFile) and, when it is
// readable, the reader of its audio, which then reads the file that was described even if the
// path is given to another since (align copies from it).
std::unique_ptr<WavFileReader> openTakeFile (const juce::File& file, TakeFileOnDisk& read);

// The WAV files in a folder (by their extension, in any case), sorted by name.
juce::Array<juce::File> wavFilesIn (const juce::File& folder);

// A take's folder and its WAV files (as wavFilesIn lists them).
struct TakeFolder
{
    juce::File folder;
    juce::Array<juce::File> files;
};

// The takes a folder names, as align is given them: the folder itself when it holds WAV files,
// otherwise each of its sub-folders that does (one level), by name; each folder is listed once.
std::vector<TakeFolder> takesNamedBy (const juce::File& folder);

// The sub-folders of a folder (one level) that hold WAV files, sorted by name.
juce::Array<juce::File> takeFoldersIn (const juce::File& folder);

// One entry of a folder as a single lstat tells it: links are not followed, so a symbolic link is
// neither a folder nor a file here.
struct FolderEntry
{
    juce::String name;
    bool isFolder = false;
    bool isFile = false;              // a regular file
    juce::int64 bytes = 0;
    juce::int64 modifiedNs = 0;       // the modification time, in nanoseconds since 1970
};

// The entries of `folder` whose names `wanted` takes (without "." and ".."), in no order: one
// stat each, none for a folder whose entry says so already. Empty when it can't be read.
std::vector<FolderEntry> entriesIn (const juce::File& folder, const std::function<bool (const juce::String&)>& wanted);

// What the headers of take files say, read again only when a file's size or modification time
// differ from those it was read at. A file changed within `settleNs` of now may still be written
// (a take's files closing): it is read each time until it settles; so is one whose header could
// not be read in time (a disk waking up). Any thread but the audio thread; headers are read outside the lock, so that callers side by side do not wait on the disk.
class TakeFileCache
{
public:
    static constexpr juce::int64 settleNs = 2000000000;

    // `bytes` and `modifiedNs` as the file's listing tells them.
    TakeFileOnDisk read (const juce::File& file, juce::int64 bytes, juce::int64 modifiedNs);

    // Forgets every file but these (full paths, in any order): those gone from the disk.
    void keepOnly (const std::vector<juce::String>& paths);

    // A file as its folder's listing tells it.
    struct Listed
    {
        juce::File file;
        juce::int64 bytes = 0;
        juce::int64 modifiedNs = 0;
    };

    // What read() would tell of each of these, in their order, with one look at the cache for all
    // of them (and one more to keep what had to be read): a listing of many files takes the lock
    // twice, not twice a file.
    std::vector<TakeFileOnDisk> readAll (const std::vector<Listed>& files);

    // Forgets the files inside these folders (full paths) that are not among `paths`: those gone
    // from the folders a listing has just read. Past maxEntries every file is forgotten (those
    // of folders removed whole are not otherwise).
    void keepOnlyIn (const std::vector<juce::String>& folders, const std::vector<juce::String>& paths);

    static constexpr size_t maxEntries = 50000;

    size_t size() const;

private:
    struct Entry
    {
        juce::int64 bytes = 0;
        juce::int64 modifiedNs = 0;
        TakeFileOnDisk read;
    };

    juce::CriticalSection lock;
    std::unordered_map<std::string, Entry> entries;   // by full path (hashed: paths share long beginnings)
};
}
