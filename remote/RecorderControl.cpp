/*
 * Carries out the remote commands on the recorder and answers each with a status code and a JSON
 * object. Apart from the lock switch, a command is a job run on the message thread through
 * onMessageThread, while the calling thread waits. `lock` guards the control's own state (ticks,
 * names, takes, the switch), `statusLock` the cached status, and `filesBeingChanged` is taken
 * before `lock`. record and stop do their long waits on the calling thread, so that the message
 * thread stays free. shutDown sets `ending`, which turns later commands away, and its callback
 * runs once no take is running or closing.
 */
#include "remote/RecorderControl.h"

#include <algorithm>

#include "engine/TakeRequest.h"
#include "present/TakeTexts.h"
#include "remote/ControlJson.h"

// The control's commands and their hop to the message thread. The take log (the engine's events)
// is in RecorderControlLog.cpp, the status in RecorderControlStatus.cpp, the takes listing in
// RecorderControlTakes.cpp.
namespace remote
{
    RecorderControl::RecorderControl (engine::Recorder& r, juce::AudioIODevice& device, ServeSettings s)
        : recorder (r),
          settings (std::move (s)),
          deviceName (settings.deviceName),
          sampleRate (device.getCurrentSampleRate()),
          inputNames (device.getInputChannelNames()),
          meterLook (meterLookJson()),
          tickedInputs ((size_t) device.getInputChannelNames().size(), false),
          trackNames ((size_t) device.getInputChannelNames().size()),
          prefix (settings.prefix),
          bits (settings.bits)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.setLevelsAlways (false);   // followed while a page or a client reads the status

        // Ticks count from 0 here. Those past the device's inputs are dropped, and inputs without
        // a name in the settings keep an empty one.
        for (int channel : settings.ticked)
            if (juce::isPositiveAndBelow (channel, (int) tickedInputs.size()))
                tickedInputs[(size_t) channel] = true;
        for (size_t i = 0; i < trackNames.size() && i < settings.trackNames.size(); ++i)
            trackNames[i] = settings.trackNames[i];
        // Registered last, once the ticks and names are in place.
        recorder.addListener (this);
    }

    RecorderControl::~RecorderControl()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.removeListener (this);
    }

    // Blocks the caller until the job has run or `timeoutMs` has passed. A timed-out job stays
    // queued and may still run, so a 503 doesn't prove that nothing changed, and a job must not
    // refer to its caller's locals. Never call it on the message thread: it would wait for a job
    // that can't start until it returns.
    RemoteControl::Answer RecorderControl::onMessageThread (std::function<Answer()> job, int timeoutMs)
    {
        if (ending.load())
            return { 503, object ({ { "error", "the recorder is shutting down" } }) };

        // Owned by the waiting caller and the queued job together, so a job that runs after the
        // timeout still has somewhere to write its answer.
        struct Call
        {
            juce::WaitableEvent done;
            Answer answer;
        };
        auto call = std::make_shared<Call>();
        juce::MessageManager::callAsync ([call, job = std::move (job)]
        {
            // Written before the signal, so the waiting thread reads a finished answer.
            call->answer = job();
            call->done.signal();
        });

        if (! call->done.wait (timeoutMs))
            return { 503, object ({ { "error", "the recorder did not answer in time" } }) };
        return call->answer;
    }

    // Channels count from 1 here: with 8 inputs, 8 passes and 9 is refused. Only the upper end is
    // checked; callers must pass numbers from 1, as they subtract 1 to index by them afterwards.
    // Called with `lock` held.
    std::optional<RemoteControl::Answer> RecorderControl::channelsPastTheDevice (const std::vector<int>& channels) const
    {
        for (int c : channels)
            if (c > (int) tickedInputs.size())
                return Answer { 400, object ({ { "error", "channel " + juce::String (c) + " is past the device's "
                                                              + juce::String ((int) tickedInputs.size()) + " inputs" } }) };
        return std::nullopt;
    }

    // Called with `lock` held, so that the switch can't turn between this check and the change
    // that follows it. Nothing returned means go on.
    std::optional<RemoteControl::Answer> RecorderControl::refusedWhileLocked() const
    {
        if (locked)
            return Answer { 409, object ({ { "error", "the recorder is locked: unlock it first" }, { "locked", true } }) };
        return std::nullopt;
    }

    // Goes back and forth between a wait for closing files on this thread and a job on the message
    // thread that checks everything and starts the take. An empty `channels` means the ticked
    // inputs, and an empty `takePrefix` the prefix of the last take or the settings.
    RemoteControl::Answer RecorderControl::record (const juce::String& takePrefix, const std::vector<int>& channels, bool overwrite)
    {
        // A take starts only once the files of those stopped before it are closed: a Record right
        // after a Stop (another page's, a script's) waits here, off the message thread, and the
        // message thread looks again, since another Stop may have come in between.
        constexpr int closingAgain = -1;
        // One deadline for all the rounds: going round again doesn't start the wait afresh.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, settings.closingWaitMs);

        for (;;)
        {
            // The smaller of the two is subtracted because the counters are unsigned: with the
            // deadline at 5000, a clock at 4200 leaves 800 ms, and one at 5300 leaves 0 instead of
            // a huge number.
            const auto left = (int) (deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()));
            const bool closed = recorder.waitUntilClosed (left);

            // The arguments are captured by value, as the job may run after this call has timed
            // out and returned.
            auto answer = onMessageThread ([this, takePrefix, channels, overwrite, closed]() -> Answer
            {
                // Never over files whose notes are being changed (that lock first, then `lock`).
                const std::lock_guard<std::mutex> noNotesBeingWritten (filesBeingChanged);
                const juce::ScopedLock sl (lock);
                // Asked again, since the shutdown may have begun while the job was queued.
                if (ending.load())
                    return { 503, object ({ { "error", "the recorder is shutting down" } }) };
                if (! deviceOpen)
                    return { 503, object ({ { "error", "the device is lost: waiting for it to come back" } }) };
                if (auto refusal = refusedWhileLocked())
                    return *refusal;
                if (const auto running = recorder.getRunningTake(); running != 0)
                {
                    const auto* r = recordOf (running);
                    return { 409, object ({ { "error", "a take is running" },
                                            { "take", r != nullptr ? juce::var (r->name) : juce::var() },
                                            { "number", (juce::int64) running } }) };
                }

                if (recorder.getNumTakesClosing() > 0)
                {
                    // When the wait ran out, the client is told. When it succeeded, the files
                    // closing now belong to a take stopped since, and another round waits for
                    // those.
                    if (! closed)
                        return { 409, object ({ { "error", "the files of the last take are still closing: try again once they are" } }) };
                    // This status never reaches a client: the loop below takes it as the sign to
                    // go round again.
                    return { closingAgain, {} };
                }

                std::vector<int> inputs;
                if (channels.empty())
                {
                    for (size_t i = 0; i < tickedInputs.size(); ++i)
                        if (tickedInputs[i])
                            inputs.push_back ((int) i);
                }
                else
                {
                    if (auto refusal = channelsPastTheDevice (channels))
                        return *refusal;
                    // From channel numbers to input indexes, sorted and each kept once: 3, 1, 3
                    // becomes 0, 2.
                    for (int c : channels)
                        inputs.push_back (c - 1);
                    std::sort (inputs.begin(), inputs.end());
                    inputs.erase (std::unique (inputs.begin(), inputs.end()), inputs.end());
                }
                if (inputs.empty())
                    return { 400, object ({ { "error", "no channel is ticked" } }) };

                engine::TakeRequest request;
                auto& asked = request.take;
                asked.folder = settings.folder;
                asked.prefix = takePrefix.isNotEmpty() ? takePrefix : prefix;   // none given: the recorder's
                asked.channels = inputs;
                asked.sampleRate = sampleRate;
                asked.bitsPerSample = bits;
                asked.broadcastWave = settings.broadcastWave;
                asked.markers = true;   // POST /api/mark places them
                asked.trackNames = trackNames;
                if (settings.broadcastWave)
                    asked.notes = nextNotes;
                request.overwrite = overwrite;
                request.numbered = settings.numbered;

                // Until the take is known to run, none of the control's state is touched: a
                // refused or failed start leaves ticks, prefix and notes as they were for the next
                // try.
                const auto outcome = engine::startTake (recorder, request);
                const auto& take = outcome.take;   // a numbered take with the number it got
                if (outcome.kind == engine::TakeOutcome::Kind::filesExist)
                    return { 409, object ({ { "error", "the take's files exist already" }, { "files", names (outcome.existing) } }) };

                // A take that started on some of its files only is stopped already: its closing is
                // told to no page, the take never was.
                const auto& started = outcome.start;
                if (! outcome.running())
                    return { 500, object ({ { "error", started.memoryRefused > 0 ? memoryRefusedText (started.memoryRefused)
                                                       : outcome.kind == engine::TakeOutcome::Kind::folderNotMade ? folderNotMadeText (outcome.folder, outcome.folderReason)
                                                                              : juce::String ("some of the take's files could not be made") },
                                            { "files", names (started.failed) } }) };

                // The ticks follow what is being recorded, also when the request named its own
                // channels, so the next Record without a list takes the same inputs. The prefix
                // carries over in the same way.
                std::fill (tickedInputs.begin(), tickedInputs.end(), false);
                for (int i : inputs)
                    tickedInputs[(size_t) i] = true;
                prefix = take.prefix;

                // The files under this name are the new take's now: what the last one left is gone.
                TakeRecord r;
                r.number = started.number;
                r.name = take.folderName();
                r.numberInFolder = take.takeNumber;
                r.notes = take.notes;
                nextNotes.note.clear();   // a note and a circle are one take's; the scene goes on
                nextNotes.circled = false;
                for (const auto& file : started.made)
                    r.files.add (file.getFileName());
                outcomeByName.erase (r.name);
                for (const auto& file : started.made)
                    endingByFile.erase (r.name + "/" + file.getFileName());
                // The newest take is last, which stop() relies on when it looks for a take still
                // closing. The oldest goes once more than maxTakesKept are held.
                recent.push_back (std::move (r));
                if (recent.size() > maxTakesKept)
                    recent.erase (recent.begin());
                ++takeChanges;

                auto answered = object ({ { "take", take.folderName() }, { "number", (juce::int64) started.number },
                                          { "files", names (started.made) } });
                // Present only for a take that has a number in its folder.
                if (take.takeNumber > 0)
                    answered.getDynamicObject()->setProperty ("numberInFolder", take.takeNumber);
                return { 200, answered };
            });

            if (answer.status != closingAgain)
                return answer;
        }
    }

    // Ends the recording but doesn't wait for the files to close. `stopped` lets a second stop()
    // tell that this take can be waited for. Both callers hold `lock`; the take may have no
    // record, and then only the change count moves.
    void RecorderControl::stopRunningTake()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const auto number = recorder.stop();
        if (auto* r = recordOf (number))
            r->stopped = true;
        ++takeChanges;
    }

    // Works in two steps: a job stops the take and hands over its Closing, then this thread waits
    // for the files. The shared pointer keeps that Closing alive even if the take's record is
    // dropped meanwhile.
    RemoteControl::Answer RecorderControl::stop()
    {
        // Filled on the message thread; shared, as the job may outlive a wait that timed out.
        auto closingHolder = std::make_shared<std::shared_ptr<Closing>>();
        auto answer = onMessageThread ([this, closingHolder]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            if (auto refusal = refusedWhileLocked())
                return *refusal;
            const auto running = recorder.getRunningTake();
            auto* r = recordOf (running);

            if (running != 0 && r != nullptr)
            {
                stopRunningTake();
            }
            else
            {
                // A second Stop while the take's files close answers with them too.
                r = recent.empty() ? nullptr : &recent.back();
                // A wait of 0 only asks: if the last take's files are closed already, there is
                // nothing left to stop or wait for.
                if (r == nullptr || ! r->stopped || r->closing->closed.wait (0))
                    return { 409, object ({ { "error", "no take is running" } }) };
            }
            *closingHolder = r->closing;
            // Stands for success: the caller goes on to the wait only with status 200, which a
            // default Answer must therefore carry.
            return {};
        });

        if (answer.status != 200)
            return answer;   // refused, or the message thread did not answer (it may still run the job)

        const auto closing = *closingHolder;

        // The answer comes once every file is closed with its final header.
        if (! closing->closed.wait (120000))
            return { 503, object ({ { "error", "the take's files did not close in time" } }) };

        const juce::ScopedLock sl (lock);
        return { 200, closing->outcome };
    }

    // The list replaces the whole selection, and an empty one unticks every input. All checks come
    // before the first change, so a refused list leaves the ticks as they were.
    RemoteControl::Answer RecorderControl::select (const std::vector<int>& channels)
    {
        return onMessageThread ([this, channels]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            if (auto refusal = refusedWhileLocked())
                return *refusal;
            if (recorder.getRunningTake() != 0)
                return { 409, object ({ { "error", "the channels can't change during a take" } }) };
            if (auto refusal = channelsPastTheDevice (channels))
                return *refusal;

            std::fill (tickedInputs.begin(), tickedInputs.end(), false);
            for (int c : channels)
                tickedInputs[(size_t) (c - 1)] = true;
            return { 200, object ({ { "channels", (int) channels.size() } }) };
        });
    }

    // Changes only the channels given; the others keep their names, and "" clears one. Every
    // number is checked before the first name is written, so one bad number changes nothing.
    RemoteControl::Answer RecorderControl::name (const std::vector<std::pair<int, juce::String>>& names)
    {
        return onMessageThread ([this, names]() -> Answer
        {
            std::vector<juce::String> kept;
            {
                const juce::ScopedLock sl (lock);
                if (auto refusal = refusedWhileLocked())
                    return *refusal;
                if (recorder.getRunningTake() != 0)
                    return { 409, object ({ { "error", "the names can't change during a take: they are in its files" } }) };
                std::vector<int> numbers;
                for (const auto& n : names)
                    numbers.push_back (n.first);
                if (auto refusal = channelsPastTheDevice (numbers))
                    return *refusal;

                for (const auto& [number, text] : names)
                    trackNames[(size_t) (number - 1)] = text;
                // A copy of the full list, not just the changes, so that it can be saved after the
                // lock is released.
                kept = trackNames;
            }
            if (settings.saveTrackNames)
                settings.saveTrackNames (kept);
            return { 200, object ({ { "names", (int) names.size() } }) };
        });
    }

    RemoteControl::Answer RecorderControl::setPreRoll (double seconds)
    {
        return onMessageThread ([this, seconds]() -> Answer
        {
            {
                // Held for the checks only: making the history can take a while, and other threads
                // may need the lock meanwhile.
                const juce::ScopedLock sl (lock);
                if (auto refusal = refusedWhileLocked())
                    return *refusal;
                if (recorder.getRunningTake() != 0)
                    return { 409, object ({ { "error", "the pre-roll can't change during a take" } }) };
            }
            // Takes start on this thread only: none can start meanwhile. The history is made
            // here (a large pre-roll of many inputs is hundreds of megabytes).
            if (! recorder.setPreRoll (seconds))
                return { 400, object ({ { "error", "the pre-roll must be from 0 to " + juce::String ((int) engine::Recorder::maxPreRollSeconds) + " seconds" } }) };
            // Saved only once the recorder has accepted the value, so a refused pre-roll is never
            // stored.
            if (settings.savePreRoll)
                settings.savePreRoll (seconds);
            return { 200, object ({ { "preRoll", seconds } }) };
        });
    }

    RemoteControl::Answer RecorderControl::mark (const juce::String& label)
    {
        return onMessageThread ([this, label]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            if (auto refusal = refusedWhileLocked())
                return *refusal;

            // No check for a running take here: the recorder refuses the mark itself and gives the
            // reason. A label it won't take answers 400, any other refusal 409.
            auto* r = recordOf (recorder.getRunningTake());
            const auto made = recorder.mark (label);
            if (! made.placed())
                return { made.outcome == engine::TakeMark::Outcome::labelRefused ? 400 : 409, object ({ { "error", made.refusal } }) };

            // Told in the take's log as it happens, with the engine's events.
            auto marker = markerJson (made.sample, made.label, sampleRate);
            if (r != nullptr)
            {
                r->markers.add (marker);
                // The log of events stops growing at maxEventsKept, while the marker itself is
                // kept above regardless.
                if (r->events.size() < maxEventsKept)
                    r->events.add (object ({ { "kind", "marker" }, { "sample", made.sample }, { "label", made.label },
                                             { "text", markerText (made, sampleRate) } }));
            }
            ++takeChanges;
            // Copies of a juce::var share one object, so the number and the take's name also show
            // in the marker already added to the take's list.
            marker.getDynamicObject()->setProperty ("number", made.ordinal);
            marker.getDynamicObject()->setProperty ("take", r != nullptr ? juce::var (r->name) : juce::var());
            return { 200, marker };
        });
    }

    // The caller must have checked the depth: jassert does nothing in a release build. The new
    // depth counts from the next take on.
    RemoteControl::Answer RecorderControl::setBits (int depth)
    {
        jassert (engine::isTakeBitDepth (depth));
        return onMessageThread ([this, depth]() -> Answer
        {
            {
                const juce::ScopedLock sl (lock);
                if (auto refusal = refusedWhileLocked())
                    return *refusal;
                if (recorder.getRunningTake() != 0)
                    return { 409, object ({ { "error", "the bit depth can't change during a take" } }) };
                bits = depth;
            }
            {
                // Taken after `lock` is released, never inside it, so no order between the two
                // locks has to be kept here.
                const juce::ScopedLock sl (statusLock);
                cachedStatus = juce::var();   // every page sees the depth at its next refresh
            }
            return { 200, object ({ { "bits", depth } }) };
        });
    }

    RemoteControl::Answer RecorderControl::setLocked (bool on)
    {
        // Not through the message thread: the switch is the page's, and a page must be able to
        // lock a recorder whose message thread is busy.
        if (ending.load())
            return { 503, object ({ { "error", "the recorder is shutting down" } }) };
        {
            // Commands read the switch under this same lock: a job already past its check finishes
            // first, and one still queued is refused when it runs. A running take goes on.
            const juce::ScopedLock sl (lock);
            locked = on;
        }
        {
            const juce::ScopedLock sl (statusLock);
            cachedStatus = juce::var();   // every page sees the switch at its next refresh
        }
        return { 200, object ({ { "locked", on } }) };
    }

    // While `open` is false, record() answers 503. This only notes the state and stops no take.
    void RecorderControl::setDeviceState (bool open, const juce::String& note)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        deviceOpen = open;
        deviceNote = note;
    }

    // Returns without waiting for files to close. `then` runs inside this call if nothing is left
    // to close, or else from a later finishShutDownIfSettled. The lock switch isn't asked: a
    // locked recorder is stopped too.
    void RecorderControl::shutDown (std::function<void()> then)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        ending.store (true);
        {
            const juce::ScopedLock sl (lock);
            afterShutDown = std::move (then);
            if (recorder.getRunningTake() != 0)
                stopRunningTake();
        }
        finishShutDownIfSettled();
    }

    // May be called at any time on the message thread: it does nothing while a take runs or
    // closes, or when no shutdown callback is waiting.
    void RecorderControl::finishShutDownIfSettled()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        std::function<void()> then;
        {
            const juce::ScopedLock sl (lock);
            if (recorder.getRunningTake() != 0 || recorder.getNumTakesClosing() > 0)
                return;
            // Swapped out under the lock, so the callback runs once however often this is called,
            // and it runs after the lock is released.
            std::swap (then, afterShutDown);
        }
        if (then)
            then();
    }
}
