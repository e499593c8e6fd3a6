/*
 * Applies a partial change to a take's notes, wherever those notes are at the time. An empty take
 * name changes what the next take will carry; the running take's name goes over the message thread
 * to the engine; any other name first waits for a recent take's files to close and then has its
 * files rewritten on the calling thread. Each route merges the change into the present notes and
 * checks the result before anything is stored or written.
 */
#include "remote/RecorderControl.h"

#include "engine/TakeFileNotes.h"
#include "remote/ControlJson.h"

// A take's scene, note and circle: the next take's, the running take's (through the engine, whose
// disk thread writes them into its files) and a closed take's (changed in its files here, on the
// request's worker thread).
namespace remote
{
    namespace
    {
        engine::TakeNotes merged (engine::TakeNotes notes, const RemoteControl::NotesChange& change)
        {
            // Only the fields present in the change are replaced: scene "1", note "a" with a
            // change of just the note to "b" gives scene "1", note "b".
            if (change.scene)
                notes.scene = *change.scene;
            if (change.note)
                notes.note = *change.note;
            if (change.circled)
                notes.circled = *change.circled;
            return notes;
        }

        RemoteControl::Answer answerWith (const juce::String& take, const engine::TakeNotes& notes, const juce::String& when)
        {
            auto body = object ({ { "scene", notes.scene }, { "note", notes.note }, { "circled", notes.circled }, { "written", when } });
            if (take.isNotEmpty())
                body.getDynamicObject()->setProperty ("take", take);
            return { 200, body };
        }

        RemoteControl::Answer refusal (int status, const juce::String& text) { return { status, object ({ { "error", text } }) }; }

        const char* const noNotesText = "the take's files carry no notes: it was made without --bwf";
    }

    RemoteControl::Answer RecorderControl::setNotes (const juce::String& take, const NotesChange& change)
    {
        if (take.isEmpty())
        {
            const juce::ScopedLock sl (lock);
            if (! settings.broadcastWave)
                return refusal (409, "serve was started without --bwf: its takes' files carry no notes");
            const auto notes = merged (nextNotes, change);
            // The merged notes are checked as a whole, and a refused change leaves nextNotes as it
            // was.
            if (const auto problem = engine::takeNotesProblem (notes); problem.isNotEmpty())
                return refusal (400, problem);
            nextNotes = notes;
            ++takeChanges;
            return answerWith ({}, notes, "with the next take");
        }

        // The running take's go to its files through the engine; a stopped one's once its files are
        // closed. Filled on the message thread; shared, as the job may outlive a wait that timed out.
        auto closingHolder = std::make_shared<std::shared_ptr<Closing>>();
        // Not an HTTP status, so it cannot be mistaken for a real answer: a 200, a refusal or
        // onMessageThread's own 503 goes straight back to the caller.
        constexpr int notRunning = 0;
        const auto answer = onMessageThread ([this, take, change, closingHolder]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            // Takes start and stop on this thread under `lock`, so the take found running here
            // stays the running one until the job returns.
            if (auto* r = recordOf (recorder.getRunningTake()); r != nullptr && ! r->stopped && r->name == take)
            {
                const auto notes = merged (r->notes, change);
                if (const auto problem = engine::takeNotesProblem (notes); problem.isNotEmpty())
                    return refusal (400, problem);
                // The record takes the new notes only after the engine has accepted them, so the
                // two do not drift apart.
                if (! recorder.setTakeNotes (notes))
                    return refusal (409, noNotesText);
                r->notes = notes;
                ++takeChanges;
                return answerWith (take, notes, "at the files' next header rewrite");
            }

            // Newest first, because a name can recur among the recent takes and the latest one's
            // close is the one to wait for. With no match the holder stays null and there is no
            // wait.
            for (auto r = recent.rbegin(); r != recent.rend(); ++r)
                if (r->name == take)
                {
                    *closingHolder = r->closing;
                    break;
                }
            return { notRunning, {} };
        });

        if (answer.status != notRunning)
            return answer;

        // Waited for without holding `lock`: takeClosed needs that lock to signal the event.
        if (const auto closing = *closingHolder; closing != nullptr && ! closing->closed.wait (settings.closingWaitMs))
            return refusal (503, "the take's files are still closing: try again once they are");

        return changeClosedTakesNotes (take, change);
    }

    RemoteControl::Answer RecorderControl::changeClosedTakesNotes (const juce::String& take, const NotesChange& change)
    {
        BRIVEL_ASSERT_NOT_AUDIO_THREAD
        if (! engine::isTakeName (take))
            return refusal (404, "no such take");

        // One writer of the take's files at a time: no take starts meanwhile, and none runs under this name.
        const std::lock_guard<std::mutex> oneWriter (filesBeingChanged);
        {
            const juce::ScopedLock sl (lock);
            // Checked again, since a take of this name may have started after the wait in setNotes
            // ended. wait (0) only polls, so `lock` is not held for long.
            for (const auto& r : recent)
                if (r.name == take && (! r.stopped || ! r.closing->closed.wait (0)))
                    return refusal (409, "a take of that name has just started: change its notes again");
        }

        juce::Array<juce::File> files;
        for (const auto& file : engine::wavFilesIn (settings.folder.getChildFile (take)))
            if (engine::isTakeFileName (take, file.getFileName()))
                files.add (file);
        if (files.isEmpty())
            return refusal (404, "no such take");

        // What is not changed stays as the files say.
        std::optional<engine::TakeNotes> current;
        // The first file that reads back a family UID supplies the notes for all of them; if none
        // does, the change is refused.
        for (const auto& file : files)
            if (const auto read = engine::readTakeFile (file); read.familyUid.isNotEmpty())
            {
                current = read.notes;
                break;
            }
        if (! current)
            return refusal (409, noNotesText);

        const auto notes = merged (*current, change);
        if (const auto problem = engine::takeNotesProblem (notes); problem.isNotEmpty())
            return refusal (400, problem);

        juce::StringArray failures;
        // A failure does not end the loop: the remaining files still get the new notes, and the
        // failures are reported together.
        for (const auto& file : files)
            if (const auto result = engine::changeTakeFileNotes (file, notes); result.failed())
                failures.add (result.getErrorMessage());
        // Counted even when some files failed, as others may have changed.
        ++takeChanges;

        if (! failures.isEmpty())
            return { 500, object ({ { "error", "the notes of some of the take's files could not be changed (each holds its old notes or the new)" },
                                    { "files", failures } }) };
        return answerWith (take, notes, "in the take's files");
    }
}
