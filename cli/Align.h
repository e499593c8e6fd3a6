#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "cli/Options.h"
#include "engine/WavChunks.h"

// "align": takes recorded with Broadcast Wave start times (record --bwf), by several recorders,
// lined up by those times: where each starts against the earliest, and with --trim copies of them
// all cut to the stretch they share. Plain file work, any one thread.
namespace cli
{
    // One take on the disk: a folder of WAV files that start together.
    struct TakeOnDisk
    {
        juce::File folder;
        juce::Array<juce::File> files;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        juce::int64 lengthSamples = 0;    // of its shortest file
        bool hasStart = false;            // a bext chunk with a start time
        juce::int64 timeReference = 0;    // samples since local midnight
        juce::String date;                // "yyyy-mm-dd", local
        std::optional<int> utcOffsetSeconds;   // local time less UTC at the start, when its files say
        juce::StringArray notes;          // what was read otherwise than its headers say (a file holding less audio than claimed)
        // The readers of its files, by file, each from the one opening its header was read from:
        // a copy reads the file that was described, whoever has the path since.
        std::vector<std::shared_ptr<engine::WavFileReader>> readers;

        // The start as samples since 1970-01-01 00:00, so that takes either side of midnight
        // compare: UTC's (the local date and time less the offset: needs utcOffsetSeconds) or, by
        // `localClock`, that of the local clock it was given in. Needs hasStart.
        juce::int64 startSample (bool localClock) const;
    };

    // The takes a folder names: the folder itself when it holds WAV files, otherwise each of its
    // sub-folders that does (one level), by name. An unreadable file is reported in `error`, with
    // the reason; a quit signal taken meanwhile stops the reading (`error` then says so).
    std::vector<TakeOnDisk> findTakes (const juce::File& folder, juce::String& error);

    // How takes' starts are compared: in UTC when every take carries the zone of its start (its
    // offset from UTC) or there is only one; by their local clocks when `sameZone` says they were
    // all made in one zone (the offsets they carry are then not used).
    bool comparesLocalClocks (const std::vector<TakeOnDisk>& takes, bool sameZone);

    // Why takes can't be compared without a guess: the first of several takes whose start carries
    // no zone, and the option that says they share one; empty when they can (or some take has no
    // start at all, which startOffsets() tells).
    juce::String zoneRefusal (const std::vector<TakeOnDisk>& takes, bool sameZone);

    // Each take's start in samples after the earliest take's start. The takes must all have start
    // times, one rate, and zones (see zoneRefusal) (else nullopt and the reason).
    std::optional<std::vector<juce::int64>> startOffsets (const std::vector<TakeOnDisk>& takes, juce::String& error,
                                                          bool sameZone = false);

    // Writes copies of every take's files into `out`, each cut to the stretch all takes share
    // (from the latest start to the earliest end), with its start time moved to match. A take goes
    // to out/<its folder's name> (with "-2", "-3".. when two takes share a name); nothing is
    // replaced. A copy keeps its source's zone, track name and number in its iXML chunk (copies
    // of 16- and 24-bit files), so that the copies line up again. Returns the folders written, or
    // nullopt and the reason.
    std::optional<juce::Array<juce::File>> trimTakes (const std::vector<TakeOnDisk>& takes, const juce::File& out,
                                                      juce::String& error, bool sameZone = false);

    // "align": prints each take's start and offset, and trims with --trim. The exit status.
    int align (const AlignOptions& options);
}
