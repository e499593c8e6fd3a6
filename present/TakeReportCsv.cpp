/*
 * Turns take report rows into CSV text. The header names and a row's fields are built as string
 * arrays in one column order, and csvRow makes a line of each. That order is kept by hand in two
 * places, so a column added, moved or dropped in one array needs the same change in the other. A
 * value the row lacks becomes an empty field, which keeps the later columns in place.
 */
#include "present/TakeReportCsv.h"

#include "engine/BroadcastTime.h"
#include "engine/BroadcastWave.h"
#include "util/CsvTable.h"

namespace present
{
    const juce::StringArray& reportColumns()
    {
        // Built on the first call; the language makes this initialisation thread-safe, so callers
        // on different threads can share the returned reference.
        static const juce::StringArray columns { "take", "number", "date", "start", "zone", "length", "samples", "rate",
                                                 "bits", "format", "channels", "channel names", "markers", "scene", "note",
                                                 "circled", "files", "why" };
        return columns;
    }

    juce::StringArray reportFields (const engine::TakeReportRow& row)
    {
        // The start as local text, split into its date and its time of day; its zone as "UTC+01:00"
        // (a field of its own beginning with a sign would be taken for a formula, see util/CsvTable.h).
        const auto start = row.hasStart ? engine::startText (row.date, row.timeReference, row.sampleRate) : juce::String();

        juce::StringArray channels;
        // trim() drops the space an empty track name would leave: channel 3 without a name gives
        // "3".
        for (const auto& c : row.channels)
            channels.add ((juce::String (c.channel) + " " + c.trackName).trim());

        juce::StringArray markers;
        for (const auto& m : row.markers)
            markers.add ((juce::String (m.sample) + " " + m.label).trim());

        // Without a rate above 0 the length in time and the rate stay empty, while the sample
        // count is still written.
        const bool known = row.sampleRate > 0.0;
        return { row.name,
                 row.number > 0 ? juce::String (row.number) : juce::String(),
                 start.upToFirstOccurrenceOf (" ", false, false),
                 start.fromFirstOccurrenceOf (" ", false, false),
                 row.hasStart && row.utcOffsetSeconds ? "UTC" + engine::utcOffsetText (*row.utcOffsetSeconds) : juce::String(),
                 known ? engine::timeText (row.lengthSamples, row.sampleRate, true) : juce::String(),
                 juce::String (row.lengthSamples),
                 known ? juce::String ((juce::int64) row.sampleRate) : juce::String(),
                 row.bitsPerSample > 0 ? juce::String (row.bitsPerSample) : juce::String(),
                 row.bitsPerSample > 0 ? juce::String (row.floatingPoint ? "float" : "PCM") : juce::String(),
                 juce::String ((int) row.channels.size()),
                 channels.joinIntoString ("; "),
                 markers.joinIntoString ("; "),
                 row.scene,
                 row.note,
                 row.circled ? "yes" : "",
                 row.closing.whole ? wholeWord : cutShortWord,
                 row.closing.reason };
    }

    juce::String takeReportCsv (const std::vector<engine::TakeReportRow>& rows)
    {
        juce::String csv = csvRow (reportColumns());
        // 256 bytes a row is only an estimate to save reallocations; longer rows still fit, as the
        // string grows.
        csv.preallocateBytes ((size_t) (rows.size() + 1) * 256);
        for (const auto& row : rows)
            csv << csvRow (reportFields (row));
        return csv;
    }
}
