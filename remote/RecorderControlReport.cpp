#include "remote/RecorderControl.h"

#include <set>

#include "engine/TakeReport.h"
#include "present/TakeReportCsv.h"

// The control's sound report (/api/report.csv): the rows `report` prints for the folder
// (engine/TakeReport.h), with what this run knows beside: the take that still runs or closes, and
// how this run's takes ended (a full disk, a lost device), which their files alone may not tell.
namespace remote
{
    juce::String RecorderControl::report()
    {
        std::set<juce::String> notClosed;
        std::map<juce::String, juce::var> known;
        {
            const juce::ScopedLock sl (lock);
            for (auto& r : recent)
                if (! r.stopped || ! r.closing->closed.wait (0))
                    notClosed.insert (r.name);
            known = outcomeByName;
        }

        bool more = false;
        auto rows = engine::reportRows (settings.folder, takeFiles, more);
        for (auto& row : rows)
        {
            if (notClosed.count (row.name) > 0)
            {
                row.closing = { false, "the take is still being recorded or its files are closing" };
                continue;
            }
            const auto found = known.find (row.name);
            const auto* files = found != known.end() ? found->second["files"].getArray() : nullptr;
            if (files == nullptr)
                continue;

            juce::StringArray reasons;
            if (row.closing.reason.isNotEmpty())
                reasons.add (row.closing.reason);
            for (const auto& f : *files)
            {
                const auto name = f["name"].toString();
                const bool onDisk = std::any_of (row.channels.begin(), row.channels.end(), [&name] (const auto& c) { return c.file == name; });
                if (! onDisk)
                    reasons.add (name + " is missing or unreadable: it is no longer in the take's folder");
                else if ((bool) f["cutShort"])
                    reasons.add (name + ": " + f["reason"].toString());
            }
            if (! reasons.isEmpty())
                row.closing = { false, reasons.joinIntoString ("; ") };
        }
        return present::takeReportCsv (rows);
    }
}
