#pragma once

#include <juce_core/juce_core.h>
#include <vector>

#include "engine/TakeReport.h"

// The sound report as CSV (util/CsvTable.h): a header row, then a row per take, the same for
// `report` and serve's /api/report.csv. Plain: any thread.
namespace present
{
    // The header row's names, in the columns' order.
    const juce::StringArray& reportColumns();

    // One take's fields, in the columns' order.
    juce::StringArray reportFields (const engine::TakeReportRow& row);

    // The whole report: the header row and a row per take, each ended by CRLF.
    juce::String takeReportCsv (const std::vector<engine::TakeReportRow>& rows);

    // The words of the files' column.
    inline constexpr const char* wholeWord = "whole";
    inline constexpr const char* cutShortWord = "cut short";
}
