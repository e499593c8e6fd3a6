/*
 * Turns the engine's callbacks about takes into per-take records. Each callback carries a take
 * number; recordOf looks it up under `lock`, and news of a take no longer kept is dropped. Events
 * and halts can come while a take runs or after its files closed. The close builds the outcome,
 * stores it by take name and by file, and only then wakes whoever waits for it. A halt of the
 * running take also stops that take.
 */
#include "remote/RecorderControl.h"

#include "present/TakeTexts.h"
#include "remote/ControlJson.h"

// The control's take log: what the engine tells of each take (its halt, its events, how its files
// closed), kept by the take's number for the status and the takes listing.
namespace remote
{
    namespace
    {
        const char* eventKind (engine::TimelineEvent::Kind kind)
        {
            // No default case, so a compiler that checks enum switches can point out a kind added
            // without a name here.
            switch (kind)
            {
                case engine::TimelineEvent::Kind::inputDisconnected: return "inputDisconnected";
                case engine::TimelineEvent::Kind::inputReconnected:  return "inputReconnected";
                case engine::TimelineEvent::Kind::gap:               return "gap";
                case engine::TimelineEvent::Kind::xrun:              return "xrun";
                case engine::TimelineEvent::Kind::discontinuity:     return "discontinuity";
                case engine::TimelineEvent::Kind::stall:             return "stall";
                case engine::TimelineEvent::Kind::resumed:           return "resumed";
                case engine::TimelineEvent::Kind::startFromArrivals: return "startFromArrivals";
                case engine::TimelineEvent::Kind::preRollShort:      return "preRollShort";
            }
            return "";
        }
    }

    // The pointer goes into the `recent` vector: use it only while `lock` is held and before
    // `recent` changes.
    RecorderControl::TakeRecord* RecorderControl::recordOf (juce::uint64 number)
    {
        for (auto& r : recent)
            if (r.number == number)
                return &r;
        return nullptr;
    }

    void RecorderControl::takeHalted (const engine::TakeHalt& halt)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        if (auto* r = recordOf (halt.take))
        {
            // The time in the take at which it ended: the engine's count while it runs, its
            // files' length once they are closed.
            auto samples = recorder.getSamplesRecorded();
            // Until the close the outcome is a void var without a "files" array, so the engine's
            // count stands; afterwards the first file's length serves for the whole take.
            if (const auto* files = r->closing->outcome["files"].getArray(); files != nullptr && ! files->isEmpty())
                samples = (juce::int64) files->getReference (0)["samples"];

            r->errors.add (takeHaltText (halt, deviceName, samples, sampleRate));

            // A halt told after the take's files closed joins its outcome: a new one, since the
            // old one may be written out on another thread right now.
            if (const auto old = r->closing->outcome; old.getDynamicObject() != nullptr)
            {
                auto updated = old.clone();
                updated.getDynamicObject()->setProperty ("errors", juce::var (r->errors));
                r->closing->outcome = updated;
                // Compared by object identity, not content: another take may have closed since,
                // even under the same name, and its outcome must stay.
                if (lastClosed.getDynamicObject() == old.getDynamicObject())
                    lastClosed = updated;
                if (auto found = outcomeByName.find (r->name); found != outcomeByName.end() && found->second.getDynamicObject() == old.getDynamicObject())
                    found->second = updated;
            }
        }

        if (halt.take == recorder.getRunningTake())
            stopRunningTake();   // the take holds its files until stopped
    }

    void RecorderControl::takeClosed (const engine::ClosedTake& closed)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        {
            const juce::ScopedLock sl (lock);
            if (auto* r = recordOf (closed.take))
            {
                juce::Array<juce::var> files;
                bool cutShort = false;
                for (const auto& f : closed.files)
                {
                    cutShort = cutShort || f.cutShort;
                    // 96000 samples at 48000 Hz give 2.0 seconds; a rate of 0 gives 0.0 instead of
                    // a division by zero.
                    files.add (object ({ { "name", f.file.getFileName() },
                                         { "samples", f.samples },
                                         { "seconds", sampleRate > 0.0 ? (double) f.samples / sampleRate : 0.0 },
                                         { "cutShort", f.cutShort },
                                         { "reason", f.reason } }));
                }

                r->stopped = true;
                // The errors told so far are copied in, so a later halt does not show up here by
                // itself: takeHalted has to replace the outcome.
                r->closing->outcome = object ({ { "take", r->name },
                                                { "number", (juce::int64) r->number },
                                                { "cutShort", cutShort },
                                                { "summary", juce::var (closedTakeLines (closed, sampleRate)) },
                                                { "files", files },
                                                { "errors", juce::var (r->errors) } });
                lastClosed = r->closing->outcome;
                outcomeByName[r->name] = lastClosed;
                if (outcomeByName.size() > maxOutcomesKept)
                    outcomeByName.erase (outcomeByName.begin());
                // A take closed again under the same name overwrites the entries of the files
                // whose names recur.
                for (const auto& file : files)
                    endingByFile[r->name + "/" + file["name"].toString()] = file;
                while (endingByFile.size() > maxEndingsKept)
                    endingByFile.erase (endingByFile.begin());
                ++takeChanges;   // before the signal: a ZIP asked for after Stop's answer sees the close
                // The event is manual-reset: once signalled it stays so, which lets several
                // waiters through and makes wait (0) a plain test for "closed yet". The outcome is
                // set first, so a woken waiter finds it.
                r->closing->closed.signal();
            }
        }
        finishShutDownIfSettled();
    }

    void RecorderControl::timelineChanged (const engine::TimelineEvent& event)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        auto* r = recordOf (event.take);
        // The first 1000 events are kept and later ones dropped. Inputs go out 1-based: 0 becomes
        // 1, and a negative input becomes a void value.
        if (r != nullptr && r->events.size() < maxEventsKept)
            r->events.add (object ({ { "kind", eventKind (event.kind) },
                                     { "sample", event.sample },
                                     { "input", event.input >= 0 ? juce::var (event.input + 1) : juce::var() },
                                     { "length", event.length },
                                     { "text", timelineEventText (event, sampleRate) } }));
    }
}
