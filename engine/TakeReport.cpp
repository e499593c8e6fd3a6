/*
 * Turns the headers read from a folder's takes into report rows. reportRows lists the takes, reads
 * their files through the cache and hands them to reportRowOf, which merges the files of one take
 * into a row and ends by asking closingOf whether the take closed whole. Nothing is kept here
 * between calls: the cache belongs to the caller, and it is trimmed once the takes listed have
 * been read.
 */
#include "engine/TakeReport.h"

#include "engine/TakeNaming.h"
#include "engine/ThreadRole.h"

namespace engine
{
namespace
{
    // A take's scene, note and circle as its files carry them (their iXML chunk): its first readable file's.
    TakeNotes notesOf (const TakeFileOnDisk& file) { return file.notes; }

    // How many files its take has, as a file says it (its take's file set); 0 when it does not say.
    int filesInSetOf (const TakeFileOnDisk& file) { return file.filesInSet; }

    // The channel number in a take file's name ("Gig-004_12.wav", "Gig12.wav" of the take Gig): 0 for none.
    int channelInName (const juce::String& take, const juce::String& fileName)
    {
        // For the take "Gig-004", "Gig-004_12.wav" leaves "_12" and then "12"; "Gig12.wav" of the
        // take "Gig" has no separator to trim. A name without the take's name in it leaves
        // nothing, which gives 0 below.
        const auto digits = fileName.fromFirstOccurrenceOf (take, false, false).upToLastOccurrenceOf (".", false, false)
                                    .trimCharactersAtStart (juce::String::charToString (channelNumberSeparator));
        return digits.containsOnly ("0123456789") && digits.isNotEmpty() ? digits.getIntValue() : 0;
    }
}

TakeClosing closingOf (const std::vector<TakeFileOnDisk>& files, int filesInSet)
{
    juce::StringArray reasons;
    juce::int64 longest = 0;
    // The longest length has to be known before the files are compared, as a short file may come
    // ahead of the longest one.
    for (const auto& f : files)
        if (f.readable)
            longest = juce::jmax (longest, f.lengthSamples);

    // A file gives one reason at most, the first that fits, so the order of the tests matters: a
    // file that holds less than its header counts is reported as cut off, not as shorter than the
    // others. With lengths 48000 and 47000 and nothing else amiss, the second is shorter by 1000
    // samples.
    for (const auto& f : files)
    {
        const auto name = f.file.getFileName();
        if (! f.readable)
            reasons.add (name + " is missing or unreadable: " + f.problem);
        else if (f.uncountedBytes > 0)
            reasons.add ("the header of " + name + " counts fewer samples than it holds: the recording was cut off");
        else if (f.closingMark == RegionMark::open)
            reasons.add (name + " was never closed (its header is one written during the take): the recording was cut off");
        else if (f.claimedSamples > f.lengthSamples)
            reasons.add (name + " holds fewer samples than its header counts (" + juce::String (f.lengthSamples) + " of "
                         + juce::String (f.claimedSamples) + "): the file was cut off");
        else if (f.lengthSamples < longest)
            reasons.add (name + " is shorter than the others by " + juce::String (longest - f.lengthSamples) + " samples");
    }

    // Unreadable files are in the list too, so they are not counted again as missing: 6 entries of
    // a set of 8 give "2 of the take's 8 files are missing".
    if (filesInSet > (int) files.size())
        reasons.add (juce::String (filesInSet - (int) files.size()) + " of the take's " + juce::String (filesInSet) + " files are missing");

    return { reasons.isEmpty(), reasons.joinIntoString ("; ") };
}

TakeReportRow reportRowOf (const juce::String& name, const std::vector<TakeFileOnDisk>& files)
{
    TakeReportRow row;
    row.name = name;
    if (const auto numbered = parseNumberedTakeName (name))
        row.number = numbered->number;

    const TakeFileOnDisk* first = nullptr;
    int filesInSet = 0;
    for (const auto& f : files)
    {
        const auto fileName = f.file.getFileName();
        // Added before the readable test, so that an unreadable file still shows among the
        // channels. The file's own track number goes before the one in its name.
        row.channels.push_back ({ fileName, f.trackNumber > 0 ? f.trackNumber : channelInName (name, fileName), f.trackName });
        if (! f.readable)
            continue;
        if (first == nullptr)
            first = &f;
        row.lengthSamples = juce::jmax (row.lengthSamples, f.lengthSamples);
        if (row.markers.empty())
            row.markers = f.markers;
        // Where the files disagree on the size of their set, the largest claim counts.
        filesInSet = juce::jmax (filesInSet, filesInSetOf (f));
    }

    // With no readable file the row keeps its defaults for these fields, and its closing tells
    // why.
    if (first != nullptr)
    {
        row.hasStart = first->hasStart;
        row.date = first->date;
        row.timeReference = first->timeReference;
        row.utcOffsetSeconds = first->utcOffsetSeconds;
        row.sampleRate = first->sampleRate;
        row.bitsPerSample = first->bitsPerSample;
        row.floatingPoint = first->floatingPoint;
        const auto notes = notesOf (*first);
        row.scene = notes.scene;
        row.note = notes.note;
        row.circled = notes.circled;
    }
    row.closing = closingOf (files, filesInSet);
    return row;
}

std::vector<TakeReportRow> reportRows (const juce::File& folder, TakeFileCache& cache, bool& more)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    std::vector<TakeReportRow> rows;
    std::vector<juce::String> folders, paths;
    for (const auto& take : listTakes (folder, {}, maxReportedTakes, more))
    {
        const auto files = readListedTake (take, cache);
        rows.push_back (reportRowOf (take.name, files));
        // Noted even for a take that gave no files, so that the cache learns its folder was read.
        folders.push_back (take.folder.getFullPathName());
        for (const auto& f : files)
            paths.push_back (f.file.getFullPathName());
    }
    cache.keepOnlyIn (folders, paths);   // the files gone from the folders read are forgotten
    return rows;
}
}
