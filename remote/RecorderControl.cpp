#include "remote/RecorderControl.h"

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
          prefix (settings.prefix)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        for (int channel : settings.ticked)
            if (juce::isPositiveAndBelow (channel, (int) tickedInputs.size()))
                tickedInputs[(size_t) channel] = true;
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

    RemoteControl::Answer RecorderControl::record (const juce::String& takePrefix, const std::vector<int>& channels, bool overwrite)
    {
        return onMessageThread ([this, takePrefix, channels, overwrite]() -> Answer
        {
            if (ending.load() || recorder.isRecording())
                return { 409, object ({ { "error", "a take is running" } }) };
            if (const juce::ScopedLock sl (lock); ! deviceOpen)
                return { 503, object ({ { "error", "the device is lost: waiting for it to come back" } }) };

            std::vector<int> inputs;
            {
                const juce::ScopedLock sl (lock);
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
            }
            if (inputs.empty())
                return { 400, object ({ { "error", "no channel is ticked" } }) };

            TakeDescription take;
            take.folder = settings.folder;
            take.prefix = takePrefix;
            take.channels = inputs;
            take.sampleRate = sampleRate;
            take.bitsPerSample = settings.bits;
            take.broadcastWave = settings.broadcastWave;

            if (const auto existing = Recorder::existingFiles (take); ! existing.isEmpty() && ! overwrite)
                return { 409, object ({ { "error", "the take's files exist already" }, { "files", names (existing) } }) };

            const auto started = recorder.start (take);
            if (! started.started || ! started.failed.isEmpty())
            {
                if (started.started)
                    recorder.stop();
                return { 500, object ({ { "error", started.folderFailed ? "the folder " + take.takeFolder().getFullPathName() + " could not be made"
                                                                        : juce::String ("some of the take's files could not be made") },
                                        { "files", names (started.failed) } }) };
            }

            const juce::ScopedLock sl (lock);
            std::fill (tickedInputs.begin(), tickedInputs.end(), false);
            for (int i : inputs)
                tickedInputs[(size_t) i] = true;
            prefix = takePrefix;
            takeName = take.folderName();
            recording = true;
            events.clear();
            errors.clear();
            return { 200, object ({ { "take", takeName }, { "files", names (started.made) } }) };
        });
    }

    RemoteControl::Answer RecorderControl::stop()
    {
        // Filled on the message thread; shared, as the job may outlive a wait that timed out.
        auto closedHolder = std::make_shared<std::shared_ptr<juce::WaitableEvent>>();
        auto answer = onMessageThread ([this, closedHolder]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            if (! recording)
                return { 409, object ({ { "error", "no take is running" } }) };
            if (closedEvent == nullptr)
            {
                closedEvent = std::make_shared<juce::WaitableEvent> (true);
                recorder.stop();
            }
            *closedHolder = closedEvent;
            return {};
        });

        if (answer.status != 200)
            return answer;   // refused, or the message thread did not answer (it may still run the job)

        const auto closed = *closedHolder;

        // The answer comes once every file is closed with its final header.
        if (! closed->wait (120000))
            return { 503, object ({ { "error", "the take's files did not close in time" } }) };

        const juce::ScopedLock sl (lock);
        return { 200, lastClosed };
    }

    RemoteControl::Answer RecorderControl::select (const std::vector<int>& channels)
    {
        return onMessageThread ([this, channels]() -> Answer
        {
            const juce::ScopedLock sl (lock);
            if (recording)
                return { 409, object ({ { "error", "the channels can't change during a take" } }) };
            if (auto refusal = channelsPastTheDevice (channels))
                return *refusal;

            std::fill (tickedInputs.begin(), tickedInputs.end(), false);
            for (int c : channels)
                tickedInputs[(size_t) (c - 1)] = true;
            return { 200, object ({ { "channels", (int) channels.size() } }) };
        });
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
        const juce::ScopedLock sl (lock);
        if (! recording)
        {
            then();
            return;
        }
        afterShutDown = std::move (then);
        if (closedEvent == nullptr)
        {
            closedEvent = std::make_shared<juce::WaitableEvent> (true);
            recorder.stop();
        }
    }

    void RecorderControl::takeHalted (const TakeHalt& halt)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const auto text = takeHaltText (halt, deviceName, recorder.getSamplesRecorded(), sampleRate);

        const juce::ScopedLock sl (lock);
        errors.add (text);
        if (recording && closedEvent == nullptr)
        {
            closedEvent = std::make_shared<juce::WaitableEvent> (true);
            recorder.stop();   // the take holds its files until stopped
        }
    }

    void RecorderControl::takeClosed (const ClosedTake& closed)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        juce::Array<juce::var> files;
        for (const auto& f : closed.files)
            files.add (object ({ { "name", f.file.getFileName() },
                                 { "samples", f.samples },
                                 { "seconds", sampleRate > 0.0 ? (double) f.samples / sampleRate : 0.0 },
                                 { "cutShort", f.cutShort },
                                 { "reason", f.reason } }));

        std::function<void()> then;
        {
            const juce::ScopedLock sl (lock);
            lastClosed = object ({ { "take", takeName }, { "files", files } });
            recording = false;
            if (closedEvent != nullptr)
                closedEvent->signal();
            closedEvent = nullptr;
            std::swap (then, afterShutDown);
        }
        if (then)
            then();
    }

    void RecorderControl::timelineChanged (const TimelineEvent& event)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const juce::ScopedLock sl (lock);
        if (events.size() < maxEventsKept)
            events.add (object ({ { "kind", eventKind (event.kind) },
                                  { "sample", event.sample },
                                  { "input", event.input >= 0 ? juce::var (event.input + 1) : juce::var() },
                                  { "length", event.length },
                                  { "text", timelineEventText (event, sampleRate) } }));
    }

    juce::var RecorderControl::status()
    {
        const juce::ScopedLock sl (statusLock);
        const auto now = juce::Time::getMillisecondCounter();
        // Made once per refresh of the meters and shared by every page.
        if (cachedStatus.isVoid() || now - cachedAt >= (juce::uint32) RefreshRates::metersMs)
        {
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

        const juce::ScopedLock sl (lock);
        juce::Array<juce::var> channels;
        int numTicked = 0;
        for (size_t i = 0; i < tickedInputs.size(); ++i)
        {
            const float level = recorder.getLevel ((int) i);
            numTicked += tickedInputs[i] ? 1 : 0;
            channels.add (object ({ { "number", (int) i + 1 },
                                    { "name", inputNames[(int) i] },
                                    { "ticked", (bool) tickedInputs[i] },
                                    { "level", level },
                                    { "segments", meterFractionForAmplitude (level) * (float) meterSegmentCount } }));
        }

        const auto samples = recording ? recorder.getSamplesRecorded() : (juce::int64) 0;
        const auto ms = sampleRate > 0.0 ? (juce::uint32) ((double) samples * 1000.0 / sampleRate) : 0u;
        const auto disk = diskPanelLines (freeBytes, recording ? recorder.getBytesRecorded() : 0, (float) sampleRate,
                                          settings.bits, numTicked);

        return object ({ { "device", deviceName },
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
                         { "recording", recording },
                         { "take", takeName },
                         { "elapsedSamples", samples },
                         { "counter", counterText (0, ms) },
                         { "overflows", recorder.getOverflowCount() },
                         { "disk", object ({ { "free", disk.diskSpace }, { "remaining", disk.timeRemaining }, { "size", disk.spaceOccupied } }) },
                         { "events", events },
                         { "errors", juce::var (errors) },
                         { "closed", lastClosed } });
    }

    juce::var RecorderControl::takes()
    {
        juce::Array<juce::var> list;

        for (const auto& takeFolder : takeFoldersIn (settings.folder))
        {
            const auto name = takeFolder.getFileName();
            if (! isTakeName (name) || takeFolder.isSymbolicLink())
                continue;

            juce::Array<juce::var> files;
            for (const auto& file : wavFilesIn (takeFolder))
            {
                if (! isTakeFileName (name, file.getFileName()) || file.isSymbolicLink())
                    continue;
                const auto read = readTakeFile (file);
                const auto samples = read.lengthSamples;
                const auto rate = read.sampleRate;
                files.add (object ({ { "name", file.getFileName() },
                                     { "samples", samples },
                                     { "seconds", rate > 0.0 ? (double) samples / rate : 0.0 },
                                     { "bytes", file.getSize() },
                                     { "url", "/files/" + name + "/" + file.getFileName() } }));
            }
            if (! files.isEmpty())
                list.add (object ({ { "name", name }, { "files", files } }));
        }
        return list;
    }
}
