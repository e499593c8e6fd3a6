#include "remote/RecorderControl.h"

#include <algorithm>

#include "engine/TakeListing.h"
#include "remote/ControlJson.h"

// The control's takes listing (/api/takes): the take folders on disk a page at a time, with what
// their files' headers say and how this session's takes ended.
namespace remote
{
    juce::var RecorderControl::takes (const juce::String& after, int limit, bool& more)
    {
        // The files of the take that runs change every moment: they are not read, their length
        // is the recorder's. Every other file's header is read once, and again only when its
        // size or modification time change; the listing itself is one stat a file. One page of
        // takes at a time, with the recorder's lock and the cache's taken once for all of it.
        more = false;
        juce::String runningName;
        juce::StringArray runningFiles;
        juce::int64 runningSamples = 0;
        juce::Array<juce::var> runningMarkers;
        int runningBits = 0;   // the depth can't change during a take: the running take's
        std::optional<engine::TakeNotes> runningNotes;

        // The page's takes with their files: those with none are passed over.
        struct Listed
        {
            juce::String name;
            juce::File folder;
            std::vector<engine::FolderEntry> entries;
            juce::var outcome;
            std::map<juce::String, juce::var> endings;
        };
        std::vector<Listed> page;
        for (auto& take : engine::listTakes (settings.folder, after, limit, more))
            page.push_back ({ take.name, take.folder, std::move (take.files), {}, {} });

        // How this session's last take under each name ended, and how the take that made each
        // file ended it (a file the last take did not record keeps the word of the one before).
        {
            const juce::ScopedLock sl (lock);
            if (const auto* r = recordOf (recorder.getRunningTake()); r != nullptr && ! r->stopped)
            {
                runningName = r->name;
                runningFiles = r->files;
                runningNotes = r->notes;
                runningSamples = recorder.getSamplesRecorded();
                runningMarkers = r->markers;
                runningBits = bits;
            }
            for (auto& take : page)
            {
                if (const auto found = outcomeByName.find (take.name); found != outcomeByName.end())
                    take.outcome = found->second;
                for (auto e = endingByFile.lower_bound (take.name + "/"); e != endingByFile.end() && e->first.startsWith (take.name + "/"); ++e)
                    take.endings[e->first.fromFirstOccurrenceOf ("/", false, false)] = e->second;
            }
        }

        // The headers of every file of the page but the running take's, in one go.
        std::vector<engine::TakeFileCache::Listed> wanted;
        for (const auto& take : page)
            for (const auto& entry : take.entries)
                if (! (take.name == runningName && runningFiles.contains (entry.name)))
                    wanted.push_back ({ take.folder.getChildFile (entry.name), entry.bytes, entry.modifiedNs });
        const auto reads = takeFiles.readAll (wanted);

        juce::Array<juce::var> list;
        std::vector<juce::String> seen, listedFolders;
        size_t read = 0;
        for (const auto& take : page)
        {
            const auto& name = take.name;
            listedFolders.push_back (take.folder.getFullPathName());
            juce::Array<juce::var> files;
            juce::String start;
            std::optional<engine::TakeNotes> notes;   // the first file's that carries any (with --bwf)
            if (name == runningName && runningNotes)
                notes = runningNotes;
            double longest = 0.0;
            juce::int64 bytes = 0;
            // The take's markers stand at the same samples in each of its files: the first file
            // that has any gives them (the running take's are the recorder's).
            juce::Array<juce::var> markers;
            if (name == runningName)
                markers = runningMarkers;
            for (const auto& entry : take.entries)
            {
                juce::int64 samples = 0;
                double rate = 0.0;
                int fileBits = 0;
                bool floatingPoint = false;
                juce::String trackName, unreadable;
                if (name == runningName && runningFiles.contains (entry.name))
                {
                    samples = runningSamples;
                    rate = sampleRate;
                    fileBits = runningBits;
                    floatingPoint = runningBits == 32;   // the take writer's 32 bits are IEEE float
                }
                else
                {
                    const auto& header = reads[read++];
                    seen.push_back (header.file.getFullPathName());
                    samples = header.lengthSamples;
                    rate = header.sampleRate;
                    fileBits = header.bitsPerSample;
                    floatingPoint = header.floatingPoint;
                    trackName = header.trackName;
                    unreadable = header.problem;
                    if (files.isEmpty() && header.hasStart)
                        start = engine::startText (header.date, header.timeReference, header.sampleRate);
                    if (markers.isEmpty())
                        for (const auto& m : header.markers)
                            markers.add (markerJson (m.sample, m.label, header.sampleRate));
                    if (! notes && header.familyUid.isNotEmpty())
                        notes = header.notes;
                }

                const auto seconds = rate > 0.0 ? (double) samples / rate : 0.0;
                longest = juce::jmax (longest, seconds);
                bytes += entry.bytes;
                auto item = object ({ { "name", entry.name },
                                      { "samples", samples },
                                      { "seconds", seconds },
                                      { "bytes", entry.bytes },
                                      { "url", "/files/" + name + "/" + entry.name } });
                if (fileBits > 0)
                {
                    item.getDynamicObject()->setProperty ("bits", fileBits);
                    item.getDynamicObject()->setProperty ("float", floatingPoint);
                }
                if (trackName.isNotEmpty())
                    item.getDynamicObject()->setProperty ("trackName", trackName);
                if (unreadable.isNotEmpty())
                    item.getDynamicObject()->setProperty ("unreadable", unreadable);
                if (const auto known = take.endings.find (entry.name); known != take.endings.end())
                {
                    item.getDynamicObject()->setProperty ("cutShort", known->second["cutShort"]);
                    item.getDynamicObject()->setProperty ("reason", known->second["reason"]);
                }
                files.add (item);
            }

            auto listed = object ({ { "name", name },
                                    { "files", files },
                                    { "seconds", longest },
                                    { "bytes", bytes },
                                    { "zip", "/files/" + name + ".zip" },
                                    { "markers", markers } });
            if (start.isNotEmpty())
                listed.getDynamicObject()->setProperty ("start", start);
            if (const auto numbered = engine::parseNumberedTakeName (name))
                listed.getDynamicObject()->setProperty ("numberInFolder", numbered->number);
            if (notes)
            {
                listed.getDynamicObject()->setProperty ("scene", notes->scene);
                listed.getDynamicObject()->setProperty ("note", notes->note);
                listed.getDynamicObject()->setProperty ("circled", notes->circled);
            }

            if (! take.outcome.isVoid())
            {
                listed.getDynamicObject()->setProperty ("number", take.outcome["number"]);
                listed.getDynamicObject()->setProperty ("summary", take.outcome["summary"]);
            }
            list.add (listed);
        }

        // The files gone from the folders listed are forgotten.
        takeFiles.keepOnlyIn (listedFolders, seen);
        return list;
    }
}
