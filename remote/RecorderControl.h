#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/Recorder.h"
#include "engine/TakesOnDisk.h"
#include "engine/TakeNaming.h"
#include "remote/RemoteApi.h"

// The remote API's hands on the engine, as the window's are: takes start and stop on the message
// thread (a request's worker thread hands them over and waits for the answer), levels and figures
// are read through the engine's getters, events arrive through its listener. The live figures are
// made once per refresh and shared by every page.
namespace remote
{
    struct ServeSettings
    {
        juce::String deviceName;    // "JACK - tone"
        juce::File folder;
        int bits = 24;              // of the first takes: 16 or 24 (PCM) or 32 (IEEE float); POST /api/bits changes it
        bool broadcastWave = false;
        juce::String prefix { engine::defaultTakePrefix };
        bool numbered = false;      // every take gets the next free number after its prefix
        std::vector<int> ticked;    // 0-based
        std::vector<juce::String> trackNames;   // by 0-based input; "" for none

        // Called on the message thread with every input's name when names change, to keep them.
        std::function<void (const std::vector<juce::String>&)> saveTrackNames;

        // Called on the message thread with the pre-roll when it changes, to keep it.
        std::function<void (double)> savePreRoll;

        // A Record that comes while a stopped take's files are still closing waits this long for
        // them, then starts; past it, it is refused with the reason.
        int closingWaitMs = 20000;
    };

    class RecorderControl final : public RemoteControl,
                                  private engine::Recorder::Listener
    {
    public:
        // Message thread, with the device running into `recorder`.
        RecorderControl (engine::Recorder& recorder, juce::AudioIODevice& device, ServeSettings settings);
        ~RecorderControl() override;

        // Any thread (the web server's workers).
        juce::var status() override;
        Answer record (const juce::String& prefix, const std::vector<int>& channels, bool overwrite) override;
        Answer stop() override;
        Answer select (const std::vector<int>& channels) override;
        Answer name (const std::vector<std::pair<int, juce::String>>& names) override;
        Answer setLocked (bool locked) override;
        Answer setPreRoll (double seconds) override;
        Answer mark (const juce::String& label) override;
        Answer setBits (int bits) override;
        Answer setNotes (const juce::String& take, const NotesChange& change) override;
        using RemoteControl::takes;
        juce::var takes (const juce::String& after, int limit, bool& more) override;
        juce::String report() override;
        juce::File folder() const override { return settings.folder; }

        // Message thread: whether the device is open, or lost (its server went away) and waited for,
        // with a note for the page ("waiting for it to come back"). While it is lost the status
        // says so ("deviceState": "lost") and takes are refused. Open at first.
        void setDeviceState (bool open, const juce::String& note = {});

        // Message thread: stops a running take and calls `then` once its files are closed (at once
        // when none runs). Requests from then on are refused.
        void shutDown (std::function<void()> then);

    private:
        // Runs `job` on the message thread and returns its answer; 503 when the program is ending
        // or the message thread did not answer in time.
        Answer onMessageThread (std::function<Answer()> job, int timeoutMs = 10000);

        // The takes whose late events and errors are still kept, and at most how many events of
        // each; the takes and the files whose endings /api/takes tells.
        static constexpr size_t maxTakesKept = 8;
        static constexpr int maxEventsKept = 1000;
        static constexpr size_t maxOutcomesKept = 1000;
        static constexpr size_t maxEndingsKept = 20000;

        // What the page is told of one take, by the engine's number for it: its events and errors
        // (which arrive by that number, also after the next take has started) and, once its files
        // are closed, how each ended.
        struct Closing
        {
            juce::WaitableEvent closed { true };
            juce::var outcome;              // the take, its number, each file and how it ended
        };
        struct TakeRecord
        {
            juce::uint64 number = 0;
            juce::String name;
            int numberInFolder = 0;         // a numbered take's own number; 0 for none
            juce::StringArray files;        // the files it records
            engine::TakeNotes notes;        // its notes as last set
            bool stopped = false;           // its files are closing, or closed
            juce::Array<juce::var> events;
            juce::StringArray errors;
            juce::Array<juce::var> markers;  // those placed, each {sample, seconds, label}
            std::shared_ptr<Closing> closing = std::make_shared<Closing>();
        };

        juce::var makeStatus();

        // The name the next take gets with the prefix it has now: for numbered takes read from the
        // folder again after each take's start and close, a change of the prefix, or a few seconds
        // (another recorder's takes). Under statusLock.
        juce::String nextTakeName (const juce::String& currentPrefix);
        static constexpr juce::uint32 nextTakeRereadMs = 2000;
        juce::String nextName, nextNameFor;
        juce::uint64 nextNameChanges = 0;
        juce::uint32 nextNameAt = 0;
        TakeRecord* recordOf (juce::uint64 number);   // under `lock`; nullptr for a take not kept

        // Message thread, under `lock`: stops the running take; its record is marked stopped.
        void stopRunningTake();
        // Message thread: calls the shut-down's `then` once nothing runs and nothing is closing.
        void finishShutDownIfSettled();

        // 409 while the hold switch is on. Under `lock`.
        std::optional<Answer> refusedWhileLocked() const;

        // 400 naming the first (1-based) channel the device does not have, if any.
        std::optional<Answer> channelsPastTheDevice (const std::vector<int>& channels) const;
        void takeHalted (const engine::TakeHalt& halt) override;
        void takeClosed (const engine::ClosedTake& closed) override;
        void timelineChanged (const engine::TimelineEvent& event) override;

        engine::Recorder& recorder;
        const ServeSettings settings;
        const juce::String deviceName;
        const double sampleRate;
        const juce::StringArray inputNames;
        const juce::var meterLook;          // the meters' segments and colours, as the page draws them
        // This run of the service: take numbers start again at 1 in each, so a page that stays open
        // across a restart (a watchdog's, a crash's) knows its numbers are new.
        const juce::String run { juce::Uuid().toString() };

        // Written on the message thread, read by any: under `lock`. Whether a take runs is the
        // engine's word (Recorder::getRunningTake); the message thread starts and stops takes under
        // this lock, so the two read together always agree.
        juce::CriticalSection lock;
        std::vector<bool> tickedInputs;
        std::vector<juce::String> trackNames; // by input, as many as it has
        bool locked = false;
        juce::String prefix;
        int bits;                             // of the next takes: settings.bits at first
        engine::TakeNotes nextNotes;          // what the next take carries (with --bwf)
        std::vector<TakeRecord> recent;       // the last takes started, oldest first
        juce::var lastClosed;                 // the outcome of the take closed last
        std::map<juce::String, juce::var> outcomeByName;   // of the take last closed under each name
        std::map<juce::String, juce::var> endingByFile;    // "TAKE/FILE": how the take that made it ended it
        std::function<void()> afterShutDown;
        std::atomic<bool> ending { false };
        bool deviceOpen = true;
        juce::String deviceNote;

        // Held by whoever changes a closed take's files' notes, and by a Record while it starts a
        // take: a take's files have one writer at a time (a take started over files being changed
        // waits; a change of a take's files whose name a take has just taken is refused).
        std::mutex filesBeingChanged;

        // A worker thread, holding filesBeingChanged: the notes of a take no one records.
        Answer changeClosedTakesNotes (const juce::String& take, const NotesChange& change);

        // What the headers of the takes' files say, for /api/takes and /api/report.csv.
        engine::TakeFileCache takeFiles;

        // The shared live figures, made again once a meters' refresh old, or at once after a take
        // started, stopped or closed (a ZIP asked for right after a Stop is then not refused on
        // the word of a status made before it).
        juce::CriticalSection statusLock;
        juce::var cachedStatus;
        juce::uint32 cachedAt = 0;
        std::atomic<juce::uint64> takeChanges { 0 };   // bumped at each start, stop and close of a take
        juce::uint64 cachedChanges = 0;                // the count the cached status was made at
        juce::int64 freeBytes = 0;
        juce::uint32 freeBytesAt = 0;

        JUCE_DECLARE_NON_COPYABLE (RecorderControl)
    };
}
