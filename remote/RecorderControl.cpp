#include "remote/RecorderControl.h"

#include <algorithm>

#include "engine/TakeRequest.h"
#include "engine/TakesOnDisk.h"
#include "present/CounterText.h"
#include "present/DiskPanelText.h"
#include "present/MeterMapping.h"
#include "present/RefreshRates.h"
#include "present/TakeTexts.h"

namespace remote
{
    namespace
    {
        constexpr int maxEventsKept = 1000;
        constexpr size_t maxTakesKept = 8;       // the takes whose late events and errors are still kept
        constexpr size_t maxOutcomesKept = 1000; // the takes whose endings /api/takes tells
        constexpr size_t maxEndingsKept = 20000; // the files whose endings /api/takes tells

        juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            auto* o = new juce::DynamicObject();
            for (const auto& [name, value] : properties)
                o->setProperty (name, value);
            return juce::var (o);
        }

        juce::var names (const juce::Array<juce::File>& files)
        {
            juce::Array<juce::var> list;
            for (const auto& f : files)
                list.add (f.getFileName());
            return list;
        }

        // The meters' segment count and each segment's colour from the bottom ("#008000"): the page
        // draws its meters as the window does from these.
        juce::var meterLookFor()
        {
            juce::Array<juce::var> colours;
            for (int i = 0; i < meterSegmentCount; ++i)
                colours.add ("#" + juce::String::toHexString ((int) (meterSegmentColour (i) & 0xffffffu)).paddedLeft ('0', 6));
            return object ({ { "segments", meterSegmentCount }, { "colours", colours } });
        }

        const char* eventKind (TimelineEvent::Kind kind)
        {
            switch (kind)
            {
                case TimelineEvent::Kind::inputDisconnected: return "inputDisconnected";
                case TimelineEvent::Kind::inputReconnected:  return "inputReconnected";
                case TimelineEvent::Kind::gap:               return "gap";
                case TimelineEvent::Kind::xrun:              return "xrun";
                case TimelineEvent::Kind::discontinuity:     return "discontinuity";
                case TimelineEvent::Kind::stall:             return "stall";
                case TimelineEvent::Kind::resumed:           return "resumed";
                case TimelineEvent::Kind::startFromArrivals: return "startFromArrivals";
                case TimelineEvent::Kind::preRollShort:      return "preRollShort";
            }
            return "";
        }
    }

    RecorderControl::RecorderControl (Recorder& r, juce::AudioIODevice& device, ServeSettings s)
        : recorder (r),
          settings (std::move (s)),
          deviceName (settings.deviceName),
          sampleRate (device.getCurrentSampleRate()),
          inputNames (device.getInputChannelNames()),
          meterLook (meterLookFor()),
          tickedInputs ((size_t) device.getInputChannelNames().size(), false),
          trackNames ((size_t) device.getInputChannelNames().size()),
          prefix (settings.prefix)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.setLevelsAlways (false);   // followed while a page or a client reads the status

        for (int channel : settings.ticked)
            if (juce::isPositiveAndBelow (channel, (int) tickedInputs.size()))
                tickedInputs[(size_t) channel] = true;
        for (size_t i = 0; i < trackNames.size() && i < settings.trackNames.size(); ++i)
            trackNames[i] = settings.trackNames[i];
        recorder.addListener (this);
    }

    RecorderControl::~RecorderControl()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        recorder.removeListener (this);
    }

    RemoteControl::Answer RecorderControl::onMessageThread (std::function<Answer()> job, int timeoutMs)
    {
        if (ending.load())
            return { 503, object ({ { "error", "the recorder is shutting down" } }) };

        struct Call
        {
            juce::WaitableEvent done;
            Answer answer;
        };
        auto call = std::make_shared<Call>();
        juce::MessageManager::callAsync ([call, job = std::move (job)]
        {
            call->answer = job();
            call->done.signal();
        });

        if (! call->done.wait (timeoutMs))
            return { 503, object ({ { "error", "the recorder did not answer in time" } }) };
        return call->answer;
    }

    std::optional<RemoteControl::Answer> RecorderControl::channelsPastTheDevice (const std::vector<int>& channels) const
    {
        for (int c : channels)
            if (c > (int) tickedInputs.size())
                return Answer { 400, object ({ { "error", "channel " + juce::String (c) + " is past the device's "
                                                              + juce::String ((int) tickedInputs.size()) + " inputs" } }) };
        return std::nullopt;
    }

    std::optional<RemoteControl::Answer> RecorderControl::refusedWhileLocked() const
    {
        if (locked)
            return Answer { 409, object ({ { "error", "the recorder is locked: unlock it first" }, { "locked", true } }) };
        return std::nullopt;
    }

    RecorderControl::TakeRecord* RecorderControl::recordOf (juce::uint64 number)
    {
        for (auto& r : recent)
            if (r.number == number)
                return &r;
        return nullptr;
    }

    RemoteControl::Answer RecorderControl::record (const juce::String& takePrefix, const std::vector<int>& channels, bool overwrite)
    {
        // A take starts only once the files of those stopped before it are closed: a Record right
        // after a Stop (another page's, a script's) waits here, off the message thread, and the
        // message thread looks again, since another Stop may have come in between.
        constexpr int closingAgain = -1;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, settings.closingWaitMs);

        for (;;)
        {
            const auto left = (int) (deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()));
            const bool closed = recorder.waitUntilClosed (left);

            auto answer = onMessageThread ([this, takePrefix, channels, overwrite, closed]() -> Answer
            {
                const juce::ScopedLock sl (lock);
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
                    if (! closed)
                        return { 409, object ({ { "error", "the files of the last take are still closing: try again once they are" } }) };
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
                    for (int c : channels)
                        inputs.push_back (c - 1);
                    std::sort (inputs.begin(), inputs.end());
                    inputs.erase (std::unique (inputs.begin(), inputs.end()), inputs.end());
                }
                if (inputs.empty())
                    return { 400, object ({ { "error", "no channel is ticked" } }) };

                TakeRequest request;
                auto& take = request.take;
                take.folder = settings.folder;
                take.prefix = takePrefix;
                take.channels = inputs;
                take.sampleRate = sampleRate;
                take.bitsPerSample = settings.bits;
                take.broadcastWave = settings.broadcastWave;
                take.trackNames = trackNames;
                request.overwrite = overwrite;

                const auto outcome = startTake (recorder, request);
                if (outcome.kind == TakeOutcome::Kind::filesExist)
                    return { 409, object ({ { "error", "the take's files exist already" }, { "files", names (outcome.existing) } }) };

                // A take that started on some of its files only is stopped already: its closing is
                // told to no page, the take never was.
                const auto& started = outcome.start;
                if (! outcome.running())
                    return { 500, object ({ { "error", started.memoryRefused > 0 ? memoryRefusedText (started.memoryRefused)
                                                       : outcome.kind == TakeOutcome::Kind::folderNotMade ? folderNotMadeText (outcome.folder, outcome.folderReason)
                                                                              : juce::String ("some of the take's files could not be made") },
                                            { "files", names (started.failed) } }) };

                std::fill (tickedInputs.begin(), tickedInputs.end(), false);
                for (int i : inputs)
                    tickedInputs[(size_t) i] = true;
                prefix = takePrefix;

                // The files under this name are the new take's now: what the last one left is gone.
                TakeRecord r;
                r.number = started.number;
                r.name = take.folderName();
                for (const auto& file : started.made)
                    r.files.add (file.getFileName());
                outcomeByName.erase (r.name);
                for (const auto& file : started.made)
                    endingByFile.erase (r.name + "/" + file.getFileName());
                recent.push_back (std::move (r));
                if (recent.size() > maxTakesKept)
                    recent.erase (recent.begin());
                ++takeChanges;

                return { 200, object ({ { "take", take.folderName() }, { "number", (juce::int64) started.number },
                                        { "files", names (started.made) } }) };
            });

            if (answer.status != closingAgain)
                return answer;
        }
    }

    void RecorderControl::stopRunningTake()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const auto number = recorder.stop();
        if (auto* r = recordOf (number))
            r->stopped = true;
        ++takeChanges;
    }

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
                if (r == nullptr || ! r->stopped || r->closing->closed.wait (0))
                    return { 409, object ({ { "error", "no take is running" } }) };
            }
            *closingHolder = r->closing;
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
                const juce::ScopedLock sl (lock);
                if (auto refusal = refusedWhileLocked())
                    return *refusal;
                if (recorder.getRunningTake() != 0)
                    return { 409, object ({ { "error", "the pre-roll can't change during a take" } }) };
            }
            // Takes start on this thread only: none can start meanwhile. The history is made
            // here (a large pre-roll of many inputs is hundreds of megabytes).
            if (! recorder.setPreRoll (seconds))
                return { 400, object ({ { "error", "the pre-roll must be from 0 to " + juce::String ((int) Recorder::maxPreRollSeconds) + " seconds" } }) };
            if (settings.savePreRoll)
                settings.savePreRoll (seconds);
            return { 200, object ({ { "preRoll", seconds } }) };
        });
    }

    RemoteControl::Answer RecorderControl::setLocked (bool on)
    {
        // Not through the message thread: the switch is the page's, and a page must be able to
        // lock a recorder whose message thread is busy.
        if (ending.load())
            return { 503, object ({ { "error", "the recorder is shutting down" } }) };
        {
            const juce::ScopedLock sl (lock);
            locked = on;
        }
        {
            const juce::ScopedLock sl (statusLock);
            cachedStatus = juce::var();   // every page sees the switch at its next refresh
        }
        return { 200, object ({ { "locked", on } }) };
    }

    void RecorderControl::setDeviceState (bool open, const juce::String& note)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        deviceOpen = open;
        deviceNote = note;
    }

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

    void RecorderControl::finishShutDownIfSettled()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        std::function<void()> then;
        {
            const juce::ScopedLock sl (lock);
            if (recorder.getRunningTake() != 0 || recorder.getNumTakesClosing() > 0)
                return;
            std::swap (then, afterShutDown);
        }
        if (then)
            then();
    }

    void RecorderControl::takeHalted (const TakeHalt& halt)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        if (auto* r = recordOf (halt.take))
        {
            // The time in the take at which it ended: the engine's count while it runs, its
            // files' length once they are closed.
            auto samples = recorder.getSamplesRecorded();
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
                if (lastClosed.getDynamicObject() == old.getDynamicObject())
                    lastClosed = updated;
                if (auto found = outcomeByName.find (r->name); found != outcomeByName.end() && found->second.getDynamicObject() == old.getDynamicObject())
                    found->second = updated;
            }
        }

        if (halt.take == recorder.getRunningTake())
            stopRunningTake();   // the take holds its files until stopped
    }

    void RecorderControl::takeClosed (const ClosedTake& closed)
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
                    files.add (object ({ { "name", f.file.getFileName() },
                                         { "samples", f.samples },
                                         { "seconds", sampleRate > 0.0 ? (double) f.samples / sampleRate : 0.0 },
                                         { "cutShort", f.cutShort },
                                         { "reason", f.reason } }));
                }

                r->stopped = true;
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
                for (const auto& file : files)
                    endingByFile[r->name + "/" + file["name"].toString()] = file;
                while (endingByFile.size() > maxEndingsKept)
                    endingByFile.erase (endingByFile.begin());
                ++takeChanges;   // before the signal: a ZIP asked for after Stop's answer sees the close
                r->closing->closed.signal();
            }
        }
        finishShutDownIfSettled();
    }

    void RecorderControl::timelineChanged (const TimelineEvent& event)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        auto* r = recordOf (event.take);
        if (r != nullptr && r->events.size() < maxEventsKept)
            r->events.add (object ({ { "kind", eventKind (event.kind) },
                                     { "sample", event.sample },
                                     { "input", event.input >= 0 ? juce::var (event.input + 1) : juce::var() },
                                     { "length", event.length },
                                     { "text", timelineEventText (event, sampleRate) } }));
    }

    juce::var RecorderControl::status()
    {
        const juce::ScopedLock sl (statusLock);
        const auto now = juce::Time::getMillisecondCounter();
        // Made once per refresh of the meters and shared by every page, and again after a take's
        // start, stop or close. The count is read first: a change while it is made shows next time.
        const auto changes = takeChanges.load();
        if (cachedStatus.isVoid() || now - cachedAt >= (juce::uint32) RefreshRates::metersMs || changes != cachedChanges)
        {
            cachedChanges = changes;
            cachedStatus = makeStatus();
            cachedAt = now;
        }
        return cachedStatus;
    }

    juce::var RecorderControl::makeStatus()
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (freeBytesAt == 0 || now - freeBytesAt >= (juce::uint32) RefreshRates::diskPanelMs)
        {
            freeBytes = settings.folder.getBytesFreeOnVolume();
            freeBytesAt = now;
        }

        recorder.wantLevels();   // for this status's readers, and the next ones

        const juce::ScopedLock sl (lock);
        juce::Array<juce::var> channels;
        int numTicked = 0;
        for (size_t i = 0; i < tickedInputs.size(); ++i)
        {
            const float level = recorder.getLevel ((int) i);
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
        const bool closing = current != nullptr && current->stopped && ! current->closing->closed.wait (0);

        const auto samples = recording ? recorder.getSamplesRecorded() : (juce::int64) 0;
        const auto disk = diskPanelLines (freeBytes, recording ? recorder.getBytesRecorded() : 0, (float) sampleRate,
                                          settings.bits, numTicked);

        return object ({ { "run", run },
                         { "device", deviceName },
                         { "deviceState", deviceOpen ? "open" : "lost" },
                         { "deviceNote", deviceNote },
                         { "rate", sampleRate },
                         { "bits", settings.bits },
                         { "broadcastWave", settings.broadcastWave },
                         { "folder", settings.folder.getFullPathName() },
                         { "prefix", prefix },
                         { "prefixCharacters", prefixCharacters },
                         { "prefixMaxLength", maxPrefixLength },
                         { "meter", meterLook },
                         { "channels", channels },
                         { "locked", locked },
                         { "preRoll", recorder.getPreRoll() },
                         { "preRollMax", Recorder::maxPreRollSeconds },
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
                         { "closed", lastClosed } });
    }

    juce::var RecorderControl::takes (const juce::String& after, int limit, bool& more)
    {
        // The files of the take that runs change every moment: they are not read, their length
        // is the recorder's. Every other file's header is read once, and again only when its
        // size or modification time change; the listing itself is one stat a file. One page of
        // takes at a time, with the recorder's lock and the cache's taken once for all of it.
        more = false;
        juce::String runningName;
        juce::StringArray runningFiles;
        juce::int64 runningSamples = 0;

        auto folders = entriesIn (settings.folder, [] (const juce::String& n) { return isTakeName (n); });
        std::vector<juce::String> names;
        names.reserve (folders.size());
        for (const auto& folder : folders)
            if (folder.isFolder && (after.isEmpty() || folder.name > after))
                names.push_back (folder.name);
        folders.clear();
        std::sort (names.begin(), names.end());

        // The page's takes with their files: those with none are passed over.
        struct Listed
        {
            juce::String name;
            juce::File folder;
            std::vector<FolderEntry> entries;
            juce::var outcome;
            std::map<juce::String, juce::var> endings;
        };
        std::vector<Listed> page;
        size_t next = 0;
        for (; next < names.size() && (int) page.size() < limit; ++next)
        {
            const auto& name = names[next];
            const auto takeFolder = settings.folder.getChildFile (name);
            auto entries = entriesIn (takeFolder, [&name] (const juce::String& n) { return isTakeFileName (name, n); });
            entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const auto& e) { return ! e.isFile; }), entries.end());
            if (entries.empty())
                continue;
            // By channel: the longer number is the higher channel ("Track100" after "Track99").
            std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
                       { return a.name.length() != b.name.length() ? a.name.length() < b.name.length() : a.name < b.name; });
            page.push_back ({ name, takeFolder, std::move (entries), {}, {} });
        }
        more = next < names.size();

        // How this session's last take under each name ended, and how the take that made each
        // file ended it (a file the last take did not record keeps the word of the one before).
        {
            const juce::ScopedLock sl (lock);
            if (const auto* r = recordOf (recorder.getRunningTake()); r != nullptr && ! r->stopped)
            {
                runningName = r->name;
                runningFiles = r->files;
                runningSamples = recorder.getSamplesRecorded();
            }
            for (auto& take : page)
            {
                if (const auto found = outcomeByName.find (take.name); found != outcomeByName.end())
                    take.outcome = found->second;
                for (auto e = endingByFile.lower_bound (take.name + "/"); e != endingByFile.end() && e->first.startsWith (take.name + "/"); ++e)
                    take.endings[e->first.fromFirstOccurrenceOf ("/", false, false)] = e->second;
            }
        }

        // The headers of every file of the page but the running take's, in one go.
        std::vector<TakeFileCache::Listed> wanted;
        for (const auto& take : page)
            for (const auto& entry : take.entries)
                if (! (take.name == runningName && runningFiles.contains (entry.name)))
                    wanted.push_back ({ take.folder.getChildFile (entry.name), entry.bytes, entry.modifiedNs });
        const auto reads = takeFiles.readAll (wanted);

        juce::Array<juce::var> list;
        std::vector<juce::String> seen, listedFolders;
        size_t read = 0;
        for (const auto& take : page)
        {
            const auto& name = take.name;
            listedFolders.push_back (take.folder.getFullPathName());
            juce::Array<juce::var> files;
            juce::String start;
            double longest = 0.0;
            juce::int64 bytes = 0;
            for (const auto& entry : take.entries)
            {
                juce::int64 samples = 0;
                double rate = 0.0;
                juce::String trackName, unreadable;
                if (name == runningName && runningFiles.contains (entry.name))
                {
                    samples = runningSamples;
                    rate = sampleRate;
                }
                else
                {
                    const auto& header = reads[read++];
                    seen.push_back (header.file.getFullPathName());
                    samples = header.lengthSamples;
                    rate = header.sampleRate;
                    trackName = header.trackName;
                    unreadable = header.problem;
                    if (files.isEmpty() && header.hasStart)
                        start = startText (header.date, header.timeReference, header.sampleRate);
                }

                const auto seconds = rate > 0.0 ? (double) samples / rate : 0.0;
                longest = juce::jmax (longest, seconds);
                bytes += entry.bytes;
                auto item = object ({ { "name", entry.name },
                                      { "samples", samples },
                                      { "seconds", seconds },
                                      { "bytes", entry.bytes },
                                      { "url", "/files/" + name + "/" + entry.name } });
                if (trackName.isNotEmpty())
                    item.getDynamicObject()->setProperty ("trackName", trackName);
                if (unreadable.isNotEmpty())
                    item.getDynamicObject()->setProperty ("unreadable", unreadable);
                if (const auto known = take.endings.find (entry.name); known != take.endings.end())
                {
                    item.getDynamicObject()->setProperty ("cutShort", known->second["cutShort"]);
                    item.getDynamicObject()->setProperty ("reason", known->second["reason"]);
                }
                files.add (item);
            }

            auto listed = object ({ { "name", name },
                                    { "files", files },
                                    { "seconds", longest },
                                    { "bytes", bytes },
                                    { "zip", "/files/" + name + ".zip" } });
            if (start.isNotEmpty())
                listed.getDynamicObject()->setProperty ("start", start);
            if (! take.outcome.isVoid())
            {
                listed.getDynamicObject()->setProperty ("number", take.outcome["number"]);
                listed.getDynamicObject()->setProperty ("summary", take.outcome["summary"]);
            }
            list.add (listed);
        }

        // The files gone from the folders listed are forgotten.
        takeFiles.keepOnlyIn (listedFolders, seen);
        return list;
    }
}
