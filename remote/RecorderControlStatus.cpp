/*
 * Gathers the recorder's live figures into one object ready to be written as JSON. status() hands
 * out a cached result and has makeStatus() build a new one when it is too old or a take has
 * changed. makeStatus() asks nextTakeName() for the coming take's folder name, which has a slower
 * cache of its own because it reads the disk. statusLock is held around all of this and guards
 * both caches; the recorder's lock is taken inside it, in that order, and not while the folder is
 * read.
 */
#include "remote/RecorderControl.h"

#include "present/CounterText.h"
#include "present/DiskPanelText.h"
#include "present/MeterMapping.h"
#include "present/RefreshRates.h"
#include "remote/ControlJson.h"

// The control's status: the live figures every page and client reads, made once per refresh.
namespace remote
{
    // Callers that arrive together wait on statusLock and then share one result. The var refers to
    // a reference-counted object, so within one refresh they all get the very same object;
    // RemoteApi::streamEvent() compares its address to tell new figures from old. Nobody may alter
    // it once it is handed out.
    juce::var RecorderControl::status()
    {
        const juce::ScopedLock sl (statusLock);
        const auto now = juce::Time::getMillisecondCounter();
        // Made once per refresh of the meters and shared by every page, and again after a take's
        // start, stop or close. The count is read first: a change while it is made shows next time.
        const auto changes = takeChanges.load();
        // The cache is void until the first call. The subtraction is unsigned, so it holds when
        // the millisecond counter wraps: from 4294967290 to 10 it gives 16.
        if (cachedStatus.isVoid() || now - cachedAt >= (juce::uint32) RefreshRates::metersMs || changes != cachedChanges)
        {
            cachedChanges = changes;
            cachedStatus = makeStatus();
            cachedAt = now;
        }
        return cachedStatus;
    }

    juce::String RecorderControl::nextTakeName (const juce::String& currentPrefix)
    {
        // Without numbering the name follows from the prefix alone, so neither the folder nor the
        // cache is touched.
        if (! settings.numbered)
            return engine::takeFolderName (currentPrefix, 0);

        const auto now = juce::Time::getMillisecondCounter();
        const auto changes = takeChanges.load();
        // A nextNameAt of 0 means no name was made yet. The timed reread catches folders that came
        // or went on disk without a take being counted in takeChanges.
        if (nextNameAt == 0 || currentPrefix != nextNameFor || changes != nextNameChanges || now - nextNameAt >= nextTakeRereadMs)
        {
            const auto number = engine::nextTakeNumber (settings.folder, currentPrefix).number;
            // With no number to give, the name is empty, and that answer is cached like any other.
            nextName = number > 0 ? engine::takeFolderName (currentPrefix, number) : juce::String();
            nextNameFor = currentPrefix;
            nextNameChanges = changes;
            // At least 1, because 0 is kept for "never read".
            nextNameAt = juce::jmax ((juce::uint32) 1, now);
        }
        return nextName;
    }

    namespace
    {
        juce::var notesObject (const engine::TakeNotes& notes)
        {
            return object ({ { "scene", notes.scene }, { "note", notes.note }, { "circled", notes.circled } });
        }
    }

    juce::var RecorderControl::makeStatus()
    {
        const auto now = juce::Time::getMillisecondCounter();
        // Free space is asked of the volume at the disk panel's own pace; in between, freeBytes
        // keeps the last answer.
        if (freeBytesAt == 0 || now - freeBytesAt >= (juce::uint32) RefreshRates::diskPanelMs)
        {
            freeBytes = settings.folder.getBytesFreeOnVolume();
            freeBytesAt = now;
        }

        recorder.wantLevels();   // for this status's readers, and the next ones

        // The folder is read (for a numbered take's name) without the recorder's lock held.
        juce::String currentPrefix;
        {
            const juce::ScopedLock sl (lock);
            currentPrefix = prefix;
        }
        const auto next = nextTakeName (currentPrefix);

        // Held to the end of the method: current points into recent, and the object below is built
        // from members this lock guards.
        const juce::ScopedLock sl (lock);
        juce::Array<juce::var> channels;
        juce::Array<juce::var> bitDepths;   // the page's choice
        for (const int depth : engine::takeBitDepths)
            bitDepths.add (depth);
        int numTicked = 0;
        for (size_t i = 0; i < tickedInputs.size(); ++i)
        {
            const float level = recorder.getLevel ((int) i);
            // The count is needed further down, where the disk panel's figures depend on how many
            // channels are recorded.
            numTicked += tickedInputs[i] ? 1 : 0;
            channels.add (object ({ { "number", (int) i + 1 },
                                    { "name", inputNames[(int) i] },
                                    { "trackName", trackNames[i] },
                                    { "ticked", (bool) tickedInputs[i] },
                                    { "level", level },
                                    { "segments", meterFractionForAmplitude (level) * (float) meterSegmentCount } }));
        }

        // Whether a take runs is the engine's word; its files' figures are the running take's.
        const auto running = recorder.getRunningTake();
        const bool recording = running != 0;
        const auto* current = recent.empty() ? nullptr : &recent.back();
        // The last take is closing from its stop until its closed event is signalled. The timeout
        // of 0 only asks, so a status never waits for files to be finished.
        const bool closing = current != nullptr && current->stopped && ! current->closing->closed.wait (0);

        // Once no take runs, the counter and the size on disk start from zero, although the last
        // take's name and events are still given.
        const auto samples = recording ? recorder.getSamplesRecorded() : (juce::int64) 0;
        const auto disk = diskPanelLines (freeBytes, recording ? recorder.getBytesRecorded() : 0, (float) sampleRate,
                                          bits, numTicked);

        // "take", "takeNumber", "events", "errors" and "takeNotes" describe the last entry of
        // recent, running or not: a reader must look at "recording" and "closing" before taking
        // them for a live take. With no take yet, "takeNotes" is void and written as null.
        return object ({ { "run", run },
                         { "device", deviceName },
                         { "deviceState", deviceOpen ? "open" : "lost" },
                         { "deviceNote", deviceNote },
                         { "rate", sampleRate },
                         { "bits", bits },
                         { "bitDepths", bitDepths },
                         { "broadcastWave", settings.broadcastWave },
                         { "folder", settings.folder.getFullPathName() },
                         { "prefix", prefix },
                         { "numbering", settings.numbered },
                         { "nextTake", next },
                         { "prefixCharacters", engine::prefixCharacters },
                         { "prefixMaxLength", engine::maxPrefixLength },
                         { "meter", meterLook },
                         { "channels", channels },
                         { "locked", locked },
                         { "preRoll", recorder.getPreRoll() },
                         { "preRollMax", engine::Recorder::maxPreRollSeconds },
                         { "recording", recording },
                         { "closing", closing },
                         { "take", current != nullptr ? current->name : juce::String() },
                         { "takeNumber", current != nullptr ? (juce::int64) current->number : (juce::int64) 0 },
                         { "elapsedSamples", samples },
                         { "counter", counterTextForSamples (samples, sampleRate) },
                         { "overflows", recorder.getOverflowCount() },
                         { "disk", object ({ { "free", disk.diskSpace }, { "remaining", disk.timeRemaining }, { "size", disk.spaceOccupied } }) },
                         { "events", current != nullptr ? juce::var (current->events) : juce::var (juce::Array<juce::var>()) },
                         { "errors", current != nullptr ? juce::var (current->errors) : juce::var (juce::Array<juce::var>()) },
                         { "closed", lastClosed },
                         { "nextNotes", notesObject (nextNotes) },
                         { "takeNotes", current != nullptr ? notesObject (current->notes) : juce::var() } });
    }
}
