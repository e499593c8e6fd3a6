#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

#include "engine/CueChunks.h"
#include "engine/TakeListing.h"

namespace engine
{
// The sound report: a row per take of a destination folder, as `report` prints it and serve's
// /api/report.csv gives it (present/TakeReportCsv.h writes them out), all read from the takes'
// files, so that it is the same after a restart. One place builds the rows for both.
// Plain file work: any thread but the audio thread.

// How a take's files closed, as they tell it themselves.
struct TakeClosing
{
    bool whole = true;
    juce::String reason;   // why not, in plain words ("" when whole)
};

// One file of the take: its channel and the name its iXML chunk gives it.
struct ReportedChannel
{
    juce::String file;
    int channel = 0;             // 1-based, as its iXML chunk or its file's name gives it
    juce::String trackName;
};

struct TakeReportRow
{
    juce::String name;
    int number = 0;                       // a numbered take's own number (parseNumberedTakeName); 0 for none
    bool hasStart = false;                // its first readable file's Broadcast Wave start:
    juce::String date;                    // "yyyy-mm-dd"
    juce::int64 timeReference = 0;        // samples since that date's local midnight
    std::optional<int> utcOffsetSeconds;  // local time less UTC, when its iXML gives it
    juce::int64 lengthSamples = 0;        // its longest readable file's
    double sampleRate = 0.0;              // of its first readable file (also bits and float)
    int bitsPerSample = 0;
    bool floatingPoint = false;
    std::vector<ReportedChannel> channels;
    std::vector<TakeMarker> markers;      // its first readable file's with any
    juce::String scene, note;
    bool circled = false;
    TakeClosing closing;
};

// How the files of one take closed: "whole" when every file is readable, its header counts
// exactly the whole frames it holds (nothing after them uncounted, nothing counted missing), its
// marker region (where it has one) does not say its take was still running, all are as long, and none of the `filesInSet` its files say the take has (0: not said) is
// missing; otherwise "cut short" with every reason, each naming its file.
TakeClosing closingOf (const std::vector<TakeFileOnDisk>& files, int filesInSet);

// The row of the take `name` from its files' headers (in channel order).
TakeReportRow reportRowOf (const juce::String& name, const std::vector<TakeFileOnDisk>& files);

// The rows of every take in `folder` (listTakes' takes, in its order), the headers read through
// `cache`. At most maxReportedTakes: a folder with more is reported up to there, `more` true.
inline constexpr int maxReportedTakes = 100000;
std::vector<TakeReportRow> reportRows (const juce::File& folder, TakeFileCache& cache, bool& more);
}
