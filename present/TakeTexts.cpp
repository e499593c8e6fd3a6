/*
 * Words what happened to a take: its halt, its timeline events and markers, how its files closed,
 * and the boxes the window shows. The functions keep no state and build their text from the
 * engine's structures alone. Positions in the take go through counterTextForSamples, so they are
 * cut to tenths just as the counter is. The window's start prompts reuse the memory and folder
 * texts that are also offered on their own, so a change of wording there shows in both.
 */
#include "present/TakeTexts.h"

#include <iterator>

#include <algorithm>
#include <cstdlib>

#include "present/CounterText.h"

// The device name, the sample position and the rate are used only for a lost device; the other
// causes take their details from the halt itself.
juce::String takeHaltText (const engine::TakeHalt& halt, const juce::String& deviceName, juce::int64 samples, double sampleRate)
{
    // writeFailed leaves the switch for the return below it, so the function returns a text on
    // every path, even for a value outside the enum.
    switch (halt.cause)
    {
        case engine::TakeHalt::Cause::deviceLost:
            return "the device \"" + deviceName + "\" stopped delivering audio: the take ended at "
                   + counterTextForSamples (samples, sampleRate)
                   + " with every file closed.";
        case engine::TakeHalt::Cause::overflow:
            return "the buffer overflowed: the disk did not keep up with " + juce::String (halt.numFiles)
                   + " channels. The files are valid up to the overflow.";
        case engine::TakeHalt::Cause::writeFailed:
            break;
    }
    return "writing " + halt.file.getFullPathName() + " failed (" + halt.reason + "). The files are valid up to their last written sample.";
}

juce::String markerText (const engine::TakeMark& mark, double sampleRate)
{
    return counterTextForSamples (mark.sample, sampleRate) + "  marker " + juce::String (mark.ordinal) + " \"" + mark.label
           + "\" at sample " + juce::String (mark.sample);
}

juce::String timelineEventText (const engine::TimelineEvent& event, double sampleRate)
{
    juce::String text = counterTextForSamples (event.sample, sampleRate) + "  ";

    // The unit of event.length depends on the kind: samples for gap, discontinuity and
    // preRollShort, milliseconds for stall and resumed, and a plain count for xrun.
    switch (event.kind)
    {
        // Inputs are counted from 0 in the event and from 1 in the text: input 2 is shown as
        // "input 3".
        case engine::TimelineEvent::Kind::inputDisconnected: text << "input " << (event.input + 1) << " has no connection: it records silence"; break;
        case engine::TimelineEvent::Kind::inputReconnected:  text << "input " << (event.input + 1) << " is connected again"; break;
        case engine::TimelineEvent::Kind::gap:
            // Samples to milliseconds: 480 samples at 48000 Hz give 480 * 1000 / 48000 = "10.0
            // ms". A rate of 0 gives 0.0 instead of a division by zero.
            text << "the device skipped " << event.length << " samples ("
                 << juce::String (sampleRate > 0.0 ? (double) event.length * 1000.0 / sampleRate : 0.0, 1)
                 << " ms): silence in every file";
            break;
        case engine::TimelineEvent::Kind::xrun:              text << "the device reported " << (event.length == 1 ? juce::String ("an xrun") : juce::String (event.length) + " xruns"); break;
        case engine::TimelineEvent::Kind::discontinuity:
            // The sign of the length is the direction and is told in words, so the number is shown
            // without it: -96 reads "back 96 samples".
            text << "the device's clock jumped " << (event.length < 0 ? "back " : "ahead ") << std::abs (event.length)
                 << " samples: the take goes on from there, with no silence for it";
            break;
        case engine::TimelineEvent::Kind::stall:
            // Milliseconds to seconds, with no need of the sample rate: 2500 reads "2.5 s".
            text << "the device has delivered nothing for " << juce::String ((double) event.length / 1000.0, 1) << " s: the take waits for it";
            break;
        case engine::TimelineEvent::Kind::resumed:
            text << "the device delivers again after " << juce::String ((double) event.length / 1000.0, 1) << " s";
            break;
        case engine::TimelineEvent::Kind::startFromArrivals:
            text << "the device could not tell the time of the take's first sample: the start time is learnt from when its blocks arrive";
            break;
        case engine::TimelineEvent::Kind::preRollShort:
            // Samples to seconds, with two decimals: 24000 at 48000 Hz reads "0.50 s".
            text << "the pre-roll holds only " << juce::String (sampleRate > 0.0 ? (double) event.length / sampleRate : 0.0, 2)
                 << " s: the take begins at the first sample the device delivered (it had just started, or its clock broke off)";
            break;
    }

    return text;
}

juce::StringArray closedTakeLines (const engine::ClosedTake& closed, double sampleRate)
{
    const auto at = [sampleRate] (juce::int64 samples) { return counterTextForSamples (samples, sampleRate); };
    const auto filesText = [] (int n) { return n == 1 ? juce::String ("the file") : "all " + juce::String (n) + " files"; };

    juce::StringArray lines;
    // No files give no lines; front() below also needs at least one file.
    if (closed.files.empty())
        return lines;

    const auto& first = closed.files.front();
    // Files are alike when they share state, length and, if cut short, the reason. The reason of a
    // file that closed whole is ignored, as it is never shown.
    const bool alike = std::all_of (closed.files.begin(), closed.files.end(), [&first] (const engine::ClosedTake::File& f)
    {
        return f.cutShort == first.cutShort && f.samples == first.samples && (! f.cutShort || f.reason == first.reason);
    });
    const int numFiles = (int) closed.files.size();

    if (alike)
    {
        if (first.cutShort)
            lines.add (filesText (numFiles) + " cut short at " + at (first.samples) + " (" + first.reason + ")");
        else
            lines.add (filesText (numFiles) + " closed whole, " + at (first.samples) + (numFiles == 1 ? "" : " each"));
        return lines;
    }

    int whole = 0, cut = 0;
    // The cut files are counted before any line is added, because the wording for the whole ones
    // depends on whether there are any.
    for (const auto& f : closed.files)
        cut += f.cutShort ? 1 : 0;
    // Reached with no cut file only when the lengths differ, so this one line gives no length.
    if (cut == 0)
        lines.add (filesText (numFiles) + " closed whole");

    // Cut files get their lines in the order of the list, while the whole ones are only counted: 8
    // files with 2 cut short give two lines, then "the other 6 files closed whole".
    for (const auto& f : closed.files)
    {
        if (f.cutShort)
            lines.add (f.file.getFileName() + " cut short at " + at (f.samples) + " (" + f.reason + ")");
        else
            ++whole;
    }
    // Without the test on cut, files already covered by the "closed whole" line above would be
    // told a second time.
    if (whole > 0 && cut > 0)
        lines.add (whole == 1 ? juce::String ("the other file closed whole") : "the other " + juce::String (whole) + " files closed whole");
    return lines;
}

// A negative size counts as 0. Adding 1048575 before the integer division rounds up: 1 byte gives
// 1 MB, 1048577 bytes give 2 MB.
juce::String memoryRefusedText (juce::int64 bytes)
{
    // Whole mebibytes, rounded up, as the disk panel counts them.
    return "not enough memory for the take's buffers: " + juce::String ((juce::jmax ((juce::int64) 0, bytes) + 1048575) / 1048576) + " MB";
}

juce::String folderNotMadeText (const juce::File& folder, const juce::String& reason)
{
    return "the folder " + folder.getFullPathName() + " could not be made" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
}

// The three checks are independent, so one outcome can give several prompts, in the order folder,
// memory, files. An empty list means there is nothing to tell.
std::vector<WindowPrompt> windowStartPrompts (const engine::TakeOutcome& outcome)
{
    std::vector<WindowPrompt> prompts;
    if (outcome.kind == engine::TakeOutcome::Kind::folderNotMade)
    {
        // A prefix that is no plain folder name has no reason of the system's to give.
        juce::String message = "Unable to write on disk.";
        if (outcome.folderReason.isNotEmpty())
        {
            // The shared text starts in lower case and has no full stop, so it is made into a
            // sentence here for the box.
            const auto why = folderNotMadeText (outcome.folder, outcome.folderReason);
            message << "\n" << why.substring (0, 1).toUpperCase() << why.substring (1) << ".";
        }
        prompts.push_back ({ "Error", message });
    }

    if (outcome.start.memoryRefused > 0)
        prompts.push_back ({ "Error", "The take did not start: " + memoryRefusedText (outcome.start.memoryRefused) + "." });

    // All the failed files share one prompt, a path on each line, rather than a box for each.
    if (! outcome.start.failed.isEmpty())
    {
        juce::StringArray paths;
        for (const auto& file : outcome.start.failed)
            paths.add (file.getFullPathName());
        prompts.push_back ({ "Error", "These files could not be written:\n" + paths.joinIntoString ("\n") });
    }
    return prompts;
}

WindowPrompt windowHaltPrompt (const engine::TakeHalt& halt, const juce::String& deviceName, int numChannels)
{
    switch (halt.cause)
    {
        case engine::TakeHalt::Cause::deviceLost:
            return { "Device lost", "The input device \"" + deviceName + "\" stopped delivering audio.\n"
                                    "The recording stopped; its files hold everything up to then." };
        case engine::TakeHalt::Cause::overflow:
            return { "Disk write error", "There was an error while writing on disk.\nMake sure your disk is fast enough to record "
                                         + juce::String (numChannels) + " channels." };
        case engine::TakeHalt::Cause::writeFailed:
            break;
    }
    // Names the folder that was written to, where takeHaltText gives the full path of the file.
    return { "Disk write error", "The recording stopped: writing to\n" + halt.file.getParentDirectory().getFullPathName()
                                     + "\nfailed (" + halt.reason + ")." };
}

WindowPrompt windowCutShortPrompt (const juce::StringArray& paths, const juce::String& reason)
{
    return { "Files cut short", "The end of the take did not reach these files (" + reason + "):\n" + paths.joinIntoString ("\n") };
}

juce::String bitDepthsText()
{
    juce::String text;
    const auto count = std::size (engine::takeBitDepths);
    // The separator goes before each depth. i == 0 is tested first, so a single depth gets no " or
    // "; with three, the second gets ", " and the last " or ".
    for (size_t i = 0; i < count; ++i)
        text << (i == 0 ? "" : i + 1 == count ? " or " : ", ") << engine::takeBitDepths[i];
    return text;
}
