/*
 * Pins the exact wording that users read about a take: its timeline events, how its files closed,
 * why it did not start or halted, and how much memory it lacked. The tests fill engine structs by
 * hand, pass them to the text functions and compare whole strings, so no device runs and no file
 * is written. Most are tables of cases walked by one loop, with nothing shared between tests.
 * Sample counts become times at 48000 samples a second, so a changed rate or a reworded text must
 * be changed in the expected strings too.
 */
#include <gtest/gtest.h>

#include "engine/Take.h"
#include "present/TakeTexts.h"

namespace
{
    using Kind = engine::TimelineEvent::Kind;
}

// Calls timelineEventText once per row; a mismatch in one row does not keep the later rows from
// being checked.
TEST (TakeTexts, EventsAreToldWithTheirTimeInTheTake)
{
    struct Case
    {
        // In order: the kind, the sample position in the take, the input counted from 0 (-1 where
        // the event concerns no single input), and a value whose unit depends on the kind.
        engine::TimelineEvent event;
        const char* text;
    };
    // Positions are divided by the rate: 48000 * 12 + 24000 is 600000 samples, so 12.5 s. Input 2
    // is told as input 3. The value is in samples for a gap (1024 / 48 gives 21.3 ms) and for a
    // short pre-roll (24000 gives 0.50 s), but in milliseconds for stall and resumed (4230 gives
    // 4.2 s). A discontinuity's sign picks back or ahead. 4294962496 is 2^32 - 4800: cut to 32
    // bits it would turn into -4800 and be told as a jump back.
    const Case cases[] = {
        { { Kind::inputDisconnected, 48000 * 12 + 24000, 2, 0 }, "00:00:12.5  input 3 has no connection: it records silence" },
        { { Kind::inputReconnected, 48000 * 3600, 0, 0 }, "01:00:00.0  input 1 is connected again" },
        { { Kind::gap, 4800, -1, 1024 }, "00:00:00.1  the device skipped 1024 samples (21.3 ms): silence in every file" },
        { { Kind::xrun, 0, -1, 1 }, "00:00:00.0  the device reported an xrun" },
        { { Kind::xrun, 0, -1, 3 }, "00:00:00.0  the device reported 3 xruns" },
        { { Kind::discontinuity, 48000 * 190 + 19200, -1, -4800 },
          "00:03:10.4  the device's clock jumped back 4800 samples: the take goes on from there, with no silence for it" },
        { { Kind::discontinuity, 48000, -1, 4294962496 },
          "00:00:01.0  the device's clock jumped ahead 4294962496 samples: the take goes on from there, with no silence for it" },
        { { Kind::stall, 48000 * 300 + 4800, -1, 2000 }, "00:05:00.1  the device has delivered nothing for 2.0 s: the take waits for it" },
        { { Kind::resumed, 48000 * 300 + 4800, -1, 4230 }, "00:05:00.1  the device delivers again after 4.2 s" },
        { { Kind::startFromArrivals, 0, -1, 0 }, "00:00:00.0  the device could not tell the time of the take's first sample: the start time is learnt from when its blocks arrive" },
        { { Kind::preRollShort, 0, -1, 24000 }, "00:00:00.0  the pre-roll holds only 0.50 s: the take begins at the first sample the device delivered (it had just started, or its clock broke off)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (timelineEventText (c.event, 48000.0), c.text);
}

// How a closed take's files ended: one line when they ended alike, else a line per file cut short
// and one for the rest.
TEST (TakeTexts, AClosedTakeSaysHowItsFilesEndedInOneLineWhenTheyEndedAlike)
{
    // The path only supplies the name that the lines show; the file need not exist. The reason
    // matters only for a file cut short, so whole files pass an empty one.
    const auto file = [] (const char* name, juce::int64 samples, bool cutShort, const char* reason)
    {
        return engine::ClosedTake::File { juce::File ("/takes/T").getChildFile (name), samples, cutShort, reason };
    };
    // One second of samples, at the same rate given to closedTakeLines below: 12 * s + s / 2 reads
    // as 00:00:12.5.
    constexpr juce::int64 s = 48000;
    struct Case
    {
        const char* name;
        std::vector<engine::ClosedTake::File> files;
        juce::StringArray lines;
    };
    // Files count as alike only when ending, length and reason all agree. Two whole files of 3 s
    // share one line with "each"; at 3 s and 2 s the line stays but drops the length. Two files
    // cut at the same second for different reasons get a line each. With one cut among three, the
    // other two are only counted, without their length, although both last 5 s.
    const Case cases[] = {
        { "no files", {}, {} },
        { "one whole", { file ("T01.wav", 12 * s + s / 2, false, "") }, { "the file closed whole, 00:00:12.5" } },
        { "all whole", { file ("T01.wav", 3 * s, false, ""), file ("T02.wav", 3 * s, false, "") }, { "all 2 files closed whole, 00:00:03.0 each" } },
        { "whole, of lengths apart", { file ("T01.wav", 3 * s, false, ""), file ("T02.wav", 2 * s, false, "") }, { "all 2 files closed whole" } },
        { "all cut alike",
          { file ("T01.wav", s, true, "No space left on device"), file ("T02.wav", s, true, "No space left on device"),
            file ("T03.wav", s, true, "No space left on device") },
          { "all 3 files cut short at 00:00:01.0 (No space left on device)" } },
        { "one cut, two whole",
          { file ("T01.wav", 5 * s, false, ""), file ("T02.wav", 4 * s, true, "Input/output error"), file ("T03.wav", 5 * s, false, "") },
          { "T02.wav cut short at 00:00:04.0 (Input/output error)", "the other 2 files closed whole" } },
        { "cut for reasons of their own",
          { file ("T01.wav", s, true, "No space left on device"), file ("T02.wav", s, true, "Read-only file system") },
          { "T01.wav cut short at 00:00:01.0 (No space left on device)", "T02.wav cut short at 00:00:01.0 (Read-only file system)" } },
    };

    for (const auto& c : cases)
    {
        engine::ClosedTake closed;
        closed.files = c.files;
        // The lines are joined so that a failure prints the whole text at once, with the case's
        // name beside it.
        EXPECT_EQ (closedTakeLines (closed, 48000.0).joinIntoString ("|"), c.lines.joinIntoString ("|")) << c.name;
    }
}

// The window's boxes for a take that did not start as asked: the folder with the system's reason
// (none for a prefix that is no plain folder name), then the memory, then the files not made.
TEST (TakeTexts, TheWindowSaysWhyATakeDidNotStartAsAsked)
{
    const juce::File folder ("/takes/Track");
    engine::TakeOutcome refusedFolder;
    refusedFolder.kind = engine::TakeOutcome::Kind::folderNotMade;
    refusedFolder.folder = folder;
    refusedFolder.folderReason = "Read-only file system";
    // Copied after the folder and reason are set, so it differs from refusedFolder in its empty
    // reason alone. That is enough to drop the folder's line from the box.
    engine::TakeOutcome unsafePrefix = refusedFolder;
    unsafePrefix.folderReason = {};
    engine::TakeOutcome lacking;
    lacking.kind = engine::TakeOutcome::Kind::memoryRefused;
    // In bytes; a megabyte here is 1048576 of them, so this is told as 3 MB.
    lacking.start.memoryRefused = 3 * 1048576;
    lacking.start.failed.add (folder.getChildFile ("Track02.wav"));
    lacking.start.failed.add (folder.getChildFile ("Track05.wav"));
    engine::TakeOutcome whole;
    whole.kind = engine::TakeOutcome::Kind::started;
    whole.start.started = true;

    struct Case
    {
        // A reference, so the outcomes above must outlive the table.
        const engine::TakeOutcome& outcome;
        std::vector<juce::String> messages;
    };
    const Case cases[] = {
        { refusedFolder, { "Unable to write on disk.\nThe folder /takes/Track could not be made (Read-only file system)." } },
        { unsafePrefix, { "Unable to write on disk." } },
        { lacking, { "The take did not start: not enough memory for the take's buffers: 3 MB.",
                    "These files could not be written:\n/takes/Track/Track02.wav\n/takes/Track/Track05.wav" } },
        { whole, {} },
    };

    for (const auto& c : cases)
    {
        const auto prompts = windowStartPrompts (c.outcome);
        // Fatal on purpose: the loop indexes both lists by the same i, and a shorter list of
        // messages would be read past its end. A take that started has no prompts, so its loop
        // does not run.
        ASSERT_EQ (prompts.size(), c.messages.size());
        for (size_t i = 0; i < prompts.size(); ++i)
        {
            EXPECT_EQ (prompts[i].title, "Error");
            EXPECT_EQ (prompts[i].message, c.messages[i]);
        }
    }
    // The bare clause starts in lower case and has no full stop; the window's message above has
    // the same words as a sentence. Without a reason the brackets go too, while the folder is
    // still named.
    EXPECT_EQ (folderNotMadeText (folder, "Not a directory"), "the folder /takes/Track could not be made (Not a directory)");
    EXPECT_EQ (folderNotMadeText (folder, {}), "the folder /takes/Track could not be made");
}

// The window's boxes for a take that halted by itself, and for files whose end was lost.
TEST (TakeTexts, TheWindowSaysWhyATakeHalted)
{
    engine::TakeHalt lost;
    lost.cause = engine::TakeHalt::Cause::deviceLost;
    engine::TakeHalt overflow;
    overflow.cause = engine::TakeHalt::Cause::overflow;
    engine::TakeHalt failed;
    failed.cause = engine::TakeHalt::Cause::writeFailed;
    // The message names the folder that holds this file, /takes/Track, and not the file itself.
    failed.file = juce::File ("/takes/Track/Track03.wav");
    failed.reason = "No space left on device";

    struct Case
    {
        const engine::TakeHalt& halt;
        const char* title;
        const char* message;
    };
    // Each cause uses its own part of the arguments: a lost device the device's name, an overflow
    // the channel count, a failed write the halt's file and reason. The last two share a title, so
    // only the message tells them apart.
    const Case cases[] = {
        { lost, "Device lost", "The input device \"JACK - tone\" stopped delivering audio.\nThe recording stopped; its files hold everything up to then." },
        { overflow, "Disk write error", "There was an error while writing on disk.\nMake sure your disk is fast enough to record 12 channels." },
        { failed, "Disk write error", "The recording stopped: writing to\n/takes/Track\nfailed (No space left on device)." },
    };
    for (const auto& c : cases)
    {
        const auto prompt = windowHaltPrompt (c.halt, "JACK - tone", 12);
        EXPECT_EQ (prompt.title, c.title);
        EXPECT_EQ (prompt.message, c.message);
    }

    // One reason is given for all the files, and the paths follow in the order passed, one to a
    // line.
    const auto cut = windowCutShortPrompt ({ "/t/A01.wav", "/t/A02.wav" }, "Input/output error");
    EXPECT_EQ (cut.title, "Files cut short");
    EXPECT_EQ (cut.message, "The end of the take did not reach these files (Input/output error):\n/t/A01.wav\n/t/A02.wav");
}

// A take refused for want of memory (PreRoll.ATakeWhoseBuffersCantBeHadIsRefusedAndTheRecorderGoesOn):
// what it needed, 8 inputs at 48 kHz with 30 s of pre-roll, is told in megabytes.
TEST (TakeTexts, ARefusedTakeTellsTheMemoryItNeeded)
{
    // The pre-roll adds 30 * 48000 = 1440000 samples to the ring's length. The expected 65 MB
    // rests on what bytesFor and ringSamplesFor return, so a change to the buffers' sizes can
    // change this text.
    const auto needed = engine::Take::bytesFor (8, engine::Take::ringSamplesFor (48000.0) + 30 * 48000, 12000, true);
    EXPECT_EQ (memoryRefusedText (needed), "not enough memory for the take's buffers: 65 MB");
}
