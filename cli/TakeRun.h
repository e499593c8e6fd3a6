#pragma once

#include <juce_events/juce_events.h>

#include "cli/TerminalKeys.h"
#include "engine/Recorder.h"

// A running take of "record", on the message thread: its status lines, its length, the quit
// signals and the engine's events. The message loop ends once the take's files are closed.
namespace cli
{
    class TakeRun final : private juce::Timer,
                          private engine::Recorder::Listener
    {
    public:
        // Message thread, with the take started on the named device; secondsLimit 0: until quit()
        // (a quit signal).
        TakeRun (engine::Recorder& recorder, const engine::TakeDescription& take, const juce::String& deviceName, double secondsLimit);
        ~TakeRun() override;

        // Message thread: ends the take. A take that has not recorded its first sample yet ends
        // with its (empty) files removed and the status `interrupted`.
        void quit();

        // Message thread: a marker in the take at the sample it has reached (SIGUSR1, or `m` or
        // Return on the terminal), said on a line of its own like the take's events; a marker
        // refused is said on standard error.
        void mark();

        // Whether the keys of the terminal it runs in are read (see TerminalKeys).
        bool readsKeys() const noexcept { return keys.reading(); }

        // The exit status, once the message loop has ended.
        int result() const { return status; }

    private:
        void timerCallback() override;
        void printProgress (bool last);
        void takeHalted (const engine::TakeHalt& halt) override;
        void takeClosed (const engine::ClosedTake& closed) override;
        void timelineChanged (const engine::TimelineEvent& event) override;
        void finish (int newStatus);

        engine::Recorder& recorder;
        const engine::TakeDescription take;
        const juce::String deviceName;
        const bool limited;
        const bool terminal;
        juce::uint32 lastLine = juce::Time::getMillisecondCounter();
        float peakSinceLine = 0.0f;
        int timelineEvents = 0;
        juce::String failure;
        int status = 0;
        bool stopping = false;
        bool removeFiles = false;
        TerminalKeys keys;
    };
}
