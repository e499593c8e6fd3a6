#include <gtest/gtest.h>

#include "engine/TakeReport.h"
#include "present/TakeReportCsv.h"
#include "remote/RecorderControl.h"
#include "support/ControlRig.h"
#include "support/EngineRig.h"

using namespace controlrig;

namespace
{
    // The report's text as its rows' fields (none of these holds a comma, a quote or a line break).
    std::vector<juce::StringArray> rowsOf (const juce::String& csv)
    {
        std::vector<juce::StringArray> rows;
        for (const auto& line : juce::StringArray::fromTokens (csv, "\r\n", ""))
            if (line.isNotEmpty())
                rows.push_back (juce::StringArray::fromTokens (line, ",", "\""));
        return rows;
    }

    // The report `report DIR` prints for the folder: the files' word alone.
    juce::String fromTheFiles (const juce::File& folder)
    {
        engine::TakeFileCache cache;
        bool more = false;
        return present::takeReportCsv (engine::reportRows (folder, cache, more));
    }

    const int filesColumn = present::reportColumns().indexOf ("files");
    const int whyColumn = present::reportColumns().indexOf ("why");
}

// serve's report is the command's, the same text, for takes it did not see end; the take that
// runs is cut short while it runs, and whole once stopped; a file of one of its takes gone from
// the folder since is named in that take's row (the files alone count it, as their file set does).
TEST (RecorderControl, TheReportIsTheFilesRowsWithWhatThisRunKnows)
{
    EngineRig rig;
    auto settings = settingsFor (rig);
    settings.broadcastWave = true;
    remote::RecorderControl control (rig.recorder, *rig.device, settings);

    auto started = onWorker ([&] { return control.record ("Rows", { 1, 2, 3 }, false); });
    ASSERT_EQ (waitWhilePumping (rig, started).status, 200);
    rig.pumpTone (24000);
    const auto running = rowsOf (control.report());
    ASSERT_EQ (running.size(), 2u) << control.report();
    EXPECT_EQ (running[1][0], "Rows");
    EXPECT_EQ (running[1][filesColumn], "cut short");
    EXPECT_EQ (running[1][whyColumn], "the take is still being recorded or its files are closing");

    auto stopped = onWorker ([&] { return control.stop(); });
    ASSERT_EQ (waitWhilePumping (rig, stopped).status, 200);
    const auto closed = control.report();
    EXPECT_EQ (closed, fromTheFiles (rig.destination));
    const auto rows = rowsOf (closed);
    ASSERT_EQ (rows.size(), 2u) << closed;
    EXPECT_EQ (rows[1][filesColumn], "whole") << closed;
    EXPECT_EQ (rows[1][present::reportColumns().indexOf ("channels")], "3");

    ASSERT_TRUE (rig.destination.getChildFile ("Rows").getChildFile ("Rows02.wav").deleteFile());
    const auto files = rowsOf (fromTheFiles (rig.destination));
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[1][filesColumn], "cut short");
    EXPECT_EQ (files[1][whyColumn], "1 of the take's 3 files are missing");   // as the others' file set counts them
    const auto known = rowsOf (control.report());
    ASSERT_EQ (known.size(), 2u);
    EXPECT_EQ (known[1][filesColumn], "cut short");
    EXPECT_EQ (known[1][whyColumn], "1 of the take's 3 files are missing; Rows02.wav is missing or unreadable: it is no longer in the take's folder");
}
