/*
 * Gathers a folder's takes as rows, turns them into CSV text and writes that to standard output in
 * one go; failures and a cut-off list are told through printError.
 */
#include "cli/Report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "cli/CommandWords.h"
#include "engine/TakeReport.h"
#include "present/TakeReportCsv.h"

namespace cli
{
    int report (const ReportOptions& options)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.folder);
        // A folder that can't be listed would read as one without takes: it is refused instead.
        if (DIR* listing = opendir (folder.getFullPathName().toRawUTF8()); listing != nullptr)
        {
            closedir (listing);
        }
        else
        {
            printError ("can't read the folder " + folder.getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")");
            return fileError;
        }

        engine::TakeFileCache headers;
        bool more = false;
        const auto rows = engine::reportRows (folder, headers, more);
        const auto csv = present::takeReportCsv (rows);

        // The length counts UTF-8 bytes, not characters, so text beyond ASCII is written whole.
        // The flush brings out a write error that buffering would otherwise hide.
        const auto bytes = csv.getNumBytesAsUTF8();
        if (std::fwrite (csv.toRawUTF8(), 1, bytes, stdout) != bytes || std::fflush (stdout) != 0)
        {
            printError ("the report could not be written out (" + juce::String (std::strerror (errno)) + ")");
            return fileError;
        }
        // Reaching the limit still ends in ok: the rows up to it are already written.
        if (more)
            printError ("the folder holds more than " + juce::String (engine::maxReportedTakes) + " takes: the report stops there");
        return ok;
    }
}
