/*
 * Follows a running take from the message thread until its files are closed. A timer polls the
 * keys, the length limit and the age of the status line, while the recorder's listener calls bring
 * timeline events, halts and the closing. Quitting, reaching the length and a halt all end in
 * finish(), which latches `stopping`, prints the last status line and stops the recorder.
 * takeClosed then settles the exit status and ends the message loop, so result() is meaningful
 * only after that.
 */
#include "cli/TakeRun.h"

#include <cstdio>
#include <unistd.h>

#include "cli/Options.h"
#include "engine/ThreadRole.h"
#include "present/ProgressLine.h"
#include "present/TakeTexts.h"

namespace cli
{
    namespace
    {
        constexpr int terminalRefreshMs = 250;     // at most four status lines a second on a terminal
        constexpr int logRefreshMs = 10000;        // one plain line every 10 s otherwise
        // Keys and the length limit are looked at on each tick, so either may be acted on about 50
        // ms late; status lines are spaced separately, at 250 ms roughly every fifth tick.
        constexpr int pollMs = 50;
    }

    TakeRun::TakeRun (engine::Recorder& r, const engine::TakeDescription& t, const juce::String& device, double secondsLimit)
        : recorder (r), take (t), deviceName (device), limited (secondsLimit > 0.0),
          terminal (isatty (fileno (stdout)) != 0)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.addListener (this);
        recorder.setPeakMetering (true);   // the status line shows the loudest sample and the clips
        recorder.setLevelsAlways (false);   // and no input's level
        startTimer (pollMs);
    }

    TakeRun::~TakeRun()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        stopTimer();
        recorder.removeListener (this);
        recorder.setLevelsAlways (true);
    }

    void TakeRun::quit()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (stopping)
            return;

        // One recorded sample is enough to make a quit a normal ending: the files stay and the
        // status is ok.
        if (recorder.getSamplesRecorded() > 0)
        {
            finish (ok);
            return;
        }

        // Set before finish() stops the recorder, so that the flag is in place whenever takeClosed
        // comes.
        removeFiles = true;
        finish (interrupted);
    }

    void TakeRun::mark()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (stopping)
            return;

        const auto made = recorder.mark();
        if (! made.placed())
        {
            printError ("no marker: " + made.refusal);
            return;
        }

        // On a terminal the marker overwrites the status line: \r returns to its start, \033[K
        // erases what a longer one left behind, and the newline lets the next status line start
        // below.
        const auto line = markerText (made, take.sampleRate);
        if (terminal)
            std::printf ("\r%s\033[K\n", line.toRawUTF8());
        else
            std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
    }

    void TakeRun::timerCallback()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (stopping)
            return;   // the last line is out; the files are being closed

        // Each matching key places its own marker, so "mm" within one tick asks for two; other
        // keys are dropped.
        const auto pressed = keys.take();
        for (auto key = pressed.getCharPointer(); ! key.isEmpty(); ++key)
            if (*key == 'm' || *key == 'M' || *key == '\n' || *key == '\r')
                mark();

        // Checked after the keys, so a marker asked for in the same tick is still tried before the
        // take stops.
        if (limited && recorder.hasReachedLength())
        {
            finish (ok);
            return;
        }

        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference stays right when the 32-bit millisecond counter wraps: with
        // lastLine 4294967196 and now 100 it is 200, not yet due on a terminal.
        if (now - lastLine >= (juce::uint32) (terminal ? terminalRefreshMs : logRefreshMs))
        {
            lastLine = now;
            printProgress (false);
        }
    }

    void TakeRun::printProgress (bool last)
    {
        TakeProgress p;
        p.samples = recorder.getSamplesRecorded();
        p.sampleRate = take.sampleRate;
        p.bytesWritten = recorder.getBytesRecorded();
        p.freeBytes = take.takeFolder().getBytesFreeOnVolume();
        p.bytesPerSecond = take.bytesPerSecond();
        p.overflows = recorder.getOverflowCount();
        peakSinceLine = juce::jmax (peakSinceLine, recorder.takePeak());
        p.peak = peakSinceLine;
        peakSinceLine = 0.0f;
        p.clips = recorder.getClipCount();
        p.timelineEvents = timelineEvents;

        const auto line = progressLine (p);
        if (terminal)
            std::printf ("\r%s\033[K%s", line.toRawUTF8(), last ? "\n" : "");
        else
            std::printf ("%s\n", line.toRawUTF8());
        // A status line on a terminal has no newline until the last one, so without the flush it
        // could sit in the stdout buffer.
        std::fflush (stdout);
    }

    void TakeRun::takeHalted (const engine::TakeHalt& halt)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        failure = takeHaltText (halt, deviceName, recorder.getSamplesRecorded(), take.sampleRate);
        // Only the first ending sets the status: finish() returns at once when the take is already
        // stopping.
        finish (halt.cause == engine::TakeHalt::Cause::deviceLost ? deviceLost : takeFailed);
    }

    void TakeRun::timelineChanged (const engine::TimelineEvent& event)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        // Said as it happens, on a line of its own above the status line.
        ++timelineEvents;
        const auto line = timelineEventText (event, take.sampleRate);

        if (terminal)
            std::printf ("\r%s\033[K\n", line.toRawUTF8());
        else
            std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
    }

    void TakeRun::takeClosed (const engine::ClosedTake& closed)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        for (const auto& file : closed.files)
            if (file.cutShort && status == ok)
            {
                // Only an ok status is replaced, so an earlier failure keeps its text and, of
                // several files cut short, the first is the one named.
                failure = "the end of the take did not reach " + file.file.getFullPathName() + " (" + file.reason + ")";
                status = takeFailed;
            }

        if (removeFiles)
        {
            // The sample count is checked per file because samples may still have arrived between
            // quit()'s look and the stop; such a file is kept.
            for (const auto& file : closed.files)
                if (file.samples == 0)
                    (void) file.file.deleteFile();

            (void) take.takeFolder().deleteFile();   // only when nothing else is in it
            failure = "stopped by a signal before the first sample: nothing was recorded";
        }

        if (status != ok)
            printError (failure);

        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void TakeRun::finish (int newStatus)
    {
        if (stopping)
            return;

        // Latched before anything else, so that later ticks, quits, markers and halts cannot start
        // a second ending.
        stopping = true;
        status = newStatus;
        printProgress (true);
        recorder.stop();   // takeClosed ends the loop once every file is closed
    }
}
