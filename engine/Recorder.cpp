#include "engine/Recorder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/BroadcastWave.h"
#include "engine/DeviceEntry.h"
#include "engine/Take.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakeNaming.h"

namespace
{
    constexpr int levelGroupSize = 16;   // channels copied, then followed, while still in the cache
}

Recorder::~Recorder()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    stop();
}

juce::Array<juce::File> Recorder::existingFiles (const TakeDescription& take)
{
    juce::Array<juce::File> found;

    for (int channel : take.channels)
        if (take.fileFor (channel).exists())
            found.add (take.fileFor (channel));

    return found;
}

TakeStart Recorder::start (const TakeDescription& description)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    TakeStart result;

    if (running != nullptr || description.channels.empty())
        return result;

    TakeSource source;
    if (device != nullptr)
    {
        source.device = DeviceEntry { device->getTypeName(), device->getName() }.text();
        source.inputNames = device->getInputChannelNames();
    }

    juce::int64 preRoll = 0;
    bool noHistory = false;   // a pre-roll is set, but its memory could not be had
    {
        const std::lock_guard<std::mutex> lock (historyLock);
        preRoll = history != nullptr ? historyPreRoll : 0;
        noHistory = history == nullptr && historyRate > 0.0 && historyInputs > 0 && preRollSeconds.load() > 0.0;
    }

    auto take = Take::create (description, source, result, preRoll);

    if (take == nullptr)
        return result;

    take->number = ++lastNumber;
    {
        const std::lock_guard<std::mutex> lock (historyLock);
        if (history != nullptr)
        {
            take->history = history;
            take->preRollWanted = juce::jmin (historyPreRoll, preRoll);   // as much as its rings were made for
        }
        else if (noHistory)
        {
            take->preRollWanted = 1;   // none is there: the take's first block says it has none
        }
    }
    bytesPerSample.store (audioBytesPerFrame (description.bitsPerSample, (int) take->inputs.size()));   // the files made
    samplesRecorded.store (0);
    lengthReached.store (false);
    overflows.store (0);
    meters.resetClipCount();
    deviceWatch.lastBlockMs.store (juce::Time::getMillisecondCounter());
    running = take.get();
    diskThread.add (std::move (take));
    diskThread.wake();   // it looks at a running take at least every tenth of a second
    activeTake.store (running);
    runningNumber.store (lastNumber);
    result.started = true;
    result.number = lastNumber;
    return result;
}

juce::int64 Recorder::preRollBytesFor (double seconds, int numInputs, double sampleRate) noexcept
{
    const auto preRoll = (juce::int64) std::llround (seconds * sampleRate);
    if (preRoll <= 0 || numInputs <= 0)
        return 0;
    return InputHistory::bytesFor (numInputs, preRoll + Take::ringSamplesFor (sampleRate));
}

bool Recorder::setPreRoll (double seconds)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (running != nullptr || ! (seconds >= 0.0 && seconds <= maxPreRollSeconds))
        return false;

    preRollSeconds.store (seconds);
    const std::lock_guard<std::mutex> lock (historyLock);
    prepareHistory();
    return true;
}

void Recorder::prepareHistory()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto preRoll = historyRate > 0.0 ? (juce::int64) std::llround (preRollSeconds.load() * historyRate) : 0;
    const auto capacity = preRoll > 0 && historyInputs > 0 ? preRoll + Take::ringSamplesFor (historyRate) : 0;

    // Samples from before a take's start must stay in the history until the disk thread has
    // written them: the take's rings hold as much again, and overflow first (see InputHistory).
    if (capacity == 0 ? history == nullptr
                      : history != nullptr && history->getNumInputs() == historyInputs && history->getCapacity() == capacity)
    {
        historyPreRoll = history != nullptr ? preRoll : 0;
        historyNeeds.store (historyPreRoll);
        historyHeld.store (0);   // until the next block says what it holds (the device may have restarted)
        return;
    }

    std::shared_ptr<InputHistory> made;
    if (capacity > 0)
    {
        // Hundreds of megabytes with many inputs and a long pre-roll: a machine that can't give
        // them records on, with no pre-roll (its takes say they have none), rather than end.
        try
        {
            made = std::make_shared<InputHistory> (historyInputs, (int) capacity);
        }
        catch (const std::bad_alloc&)
        {
            made = nullptr;
        }
    }

    // A block that read the old history before the swap may still be writing into it.
    activeHistory.store (made.get());
    blocks.waitForBlockInFlight();

    history = std::move (made);   // the old is freed here, or by the last take that used it
    historyPreRoll = history != nullptr ? preRoll : 0;
    historyHeld.store (0);
    historyNeeds.store (historyPreRoll);
    historyBytes.store (history != nullptr ? InputHistory::bytesFor (history->getNumInputs(), history->getCapacity()) : 0);
}

void Recorder::makeEmptyFiles (const TakeDescription& take)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (! isSafeTakePrefix (take.folderName()) || ! take.takeFolder().createDirectory())
        return;

    for (int channel : take.channels)
    {
        const auto file = take.fileFor (channel);
        (void) file.deleteFile();
        (void) TakeFileWriter::create (file, take.sampleRate, take.bitsPerSample, {});
    }
}

juce::uint64 Recorder::stop()
{
    BRIVEL_ASSERT_MESSAGE_THREAD

    if (running == nullptr)
    {
        events.post (ClosedTake {});
        return 0;
    }

    auto* take = running;
    const auto number = take->number;
    running = nullptr;
    activeTake.store (nullptr);
    runningNumber.store (0);
    diskThread.close (*take, blocks.mark());
    return number;
}

bool Recorder::waitUntilClosed (int timeoutMs) const
{
    BRIVEL_ASSERT_NOT_DISK_THREAD
    const auto start = juce::Time::getMillisecondCounter();

    while (getNumTakesClosing() > 0)
    {
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void Recorder::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    device = startingDevice;
    timeline = dynamic_cast<DeviceTimeline*> (startingDevice);
    deviceWatch.tellsItsEnd.store (timeline != nullptr && timeline->tellsItsEnd());
    deviceWatch.ended.store (false);
    deviceWatch.stallReported.store (false);
    nextFrame = -1;
    const auto numInputs = (size_t) juce::jmax (0, startingDevice->getActiveInputChannels().getHighestBit() + 1);
    inputConnectedSeen.assign (numInputs, 1);
    connectionChangedAt.assign (numInputs, connectionUnchanged);
    xrunsSeen = startingDevice->getXRunCount();
    deviceRate = startingDevice->getCurrentSampleRate();
    frameClock.reset (deviceRate);
    meters.prepare (startingDevice->getActiveInputChannels().countNumberOfSetBits(), deviceRate);

    const std::lock_guard<std::mutex> lock (historyLock);
    historyInputs = startingDevice->getActiveInputChannels().countNumberOfSetBits();
    historyRate = deviceRate;
    prepareHistory();
}

void Recorder::audioDeviceStopped()
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
}

void Recorder::audioDeviceError (const juce::String&)
{
    // A device's own thread, its audio thread too (the framework's devices): no lock here.
    if (! deviceWatch.ended.exchange (true))
    {
        events.postDeviceEnded();
        diskThread.wake();   // a running take is halted at once
    }
}

void Recorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    BRIVEL_THREAD_ROLE_AUDIO

    // Subnormal numbers (a level decaying on a silent input) are flushed to zero: on them every
    // step would cost many times more.
    const juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < numOutputChannels; ++i)
        if (outputChannelData[i] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);

    blocks.enter();

    BlockCopy copy;
    auto* take = activeTake.load();
    auto* inputHistory = activeHistory.load();   // after the block's start: see prepareHistory
    followTimeline (take, numSamples);
    int toCopy = numSamples;

    // A take with a length takes only what is left of it.
    if (take != nullptr && take->lengthSamples > 0)
    {
        toCopy = (int) juce::jmin ((juce::int64) numSamples, juce::jmax ((juce::int64) 0, take->lengthSamples - take->samplesTaken));

        if (toCopy == 0 && ! lengthReached.load())
        {
            lengthReached.store (true);   // reached by the silence of skipped frames
            diskThread.wake();
        }
    }

    if (take != nullptr && toCopy > 0 && ! take->halted.load (std::memory_order_relaxed))
    {
        if (take->rings.prepareToWrite (toCopy, copy.start1, copy.size1, copy.start2, copy.size2))
        {
            copy.take = take;

            // The take's first sample is this block's first frame. Its time is the device's word
            // for it, or else learnt from the blocks' arrivals as they settle.
            if (take->firstFrame < 0)
            {
                take->firstFrame = blockFrame;
                beginPreRoll (*take, inputHistory);
                startFromArrivals = false;
                if (juce::int64 micros = 0; timeline != nullptr && timeline->getBlockStartTime (micros))
                {
                    take->setStartTime (micros, true);
                }
                else if (timeline != nullptr && timeline->tellsBlockStartTimes())
                {
                    // Its clock could not be read: the start is learnt from the arrivals instead,
                    // once for the take (not "now" on every block until it settles), and told.
                    startFromArrivals = true;
                    frameClock.blockArrived (blockFrame, timeline->getBlockArrivalMicros());
                    (void) events.postFromAudioThread ({ TimelineEvent::Kind::startFromArrivals, take->samplesInFiles(), -1, 0, take->number });
                }
            }
            if (! take->isStartSettled())
            {
                const auto learnt = frameClock.timeOf (take->firstFrame);   // 0: nothing learnt
                take->setStartTime (learnt != 0 ? learnt : wallClockMicros(),
                                    take->samplesTaken + toCopy >= juce::roundToInt (deviceRate * Take::startSettleSeconds));
            }
        }
        else
            haltOnOverflow (*take);
    }

    if (copy.take != nullptr)
        tellConnections (*copy.take);   // after the first block's pre-roll is known

    // Channels go in groups, each group's rings filled and then its levels followed while its
    // samples are still in the cache. Levels and peaks are measured only where someone reads them.
    const int numMetered = juce::jmin (numInputChannels, meters.getNumInputs());
    const bool measuringPeaks = meters.isMeasuringPeaks();
    const int numLevels = meters.startBlock() ? numMetered : 0;
    const int numPeaks = measuringPeaks ? numMetered : 0;
    const int numChannels = copy.take != nullptr ? numInputChannels : juce::jmax (numLevels, numPeaks);
    InputMeters::Peaks peaks;

    for (int first = 0; first < numChannels; first += levelGroupSize)
    {
        const int end = juce::jmin (numChannels, first + levelGroupSize);

        if (copy.take != nullptr)
            copyIntoRings (copy, inputChannelData, numInputChannels, end);

        if (first < numLevels)
            meters.measureLevels (inputChannelData, first, juce::jmin (end, numLevels), numSamples);

        if (first < numPeaks)
            meters.measurePeaks (peaks, inputChannelData, first, juce::jmin (end, numPeaks), numSamples);
    }

    if (copy.take != nullptr)
    {
        // Rings of channels the device does not deliver get silence, so all files stay equal.
        copyIntoRings (copy, inputChannelData, numInputChannels, std::numeric_limits<int>::max());
    }

    // Into the history after the take's rings have made room: a take's pre-roll can only be
    // written over once its rings are full (see prepareHistory).
    if (inputHistory != nullptr)
    {
        inputHistory->write (inputChannelData, numInputChannels, numSamples, blockFollows);
        historyHeld.store (inputHistory->getWritten() - inputHistory->getUnbrokenSince(), std::memory_order_relaxed);
    }

    if (copy.take != nullptr)
        finishBlock (*copy.take, toCopy);

    if (measuringPeaks)
        meters.publishPeaks (peaks);

    blocks.leave();
}

void Recorder::copyIntoRings (BlockCopy& copy, const float* const* inputs, int numInputChannels, int endChannel) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    auto& take = *copy.take;
    const int numRings = take.rings.getNumChannels();

    for (; copy.nextRing < numRings && take.inputs[(size_t) copy.nextRing] < endChannel; ++copy.nextRing)
    {
        const int input = take.inputs[(size_t) copy.nextRing];
        const float* source = input < numInputChannels ? inputs[input] : nullptr;
        float* ring = take.rings.channel (copy.nextRing);

        if (source != nullptr)
        {
            std::memcpy (ring + copy.start1, source, sizeof (float) * (size_t) copy.size1);
            if (copy.size2 > 0)
                std::memcpy (ring + copy.start2, source + copy.size1, sizeof (float) * (size_t) copy.size2);
        }
        else
        {
            std::memset (ring + copy.start1, 0, sizeof (float) * (size_t) copy.size1);
            if (copy.size2 > 0)
                std::memset (ring + copy.start2, 0, sizeof (float) * (size_t) copy.size2);
        }
    }
}

void Recorder::beginPreRoll (Take& take, InputHistory* active) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    juce::int64 taken = 0, from = 0;

    // The history must be the one the take was given, and the block must follow what it holds.
    if (take.preRollWanted > 0 && active != nullptr && take.history.get() == active)
    {
        from = active->getWritten();
        const auto unbroken = blockFollows ? from - active->getUnbrokenSince() : 0;
        taken = juce::jlimit ((juce::int64) 0, take.preRollWanted, unbroken);
        from -= taken;
    }

    take.setPreRoll (from, taken);

    if (taken < take.preRollWanted)
        (void) events.postFromAudioThread ({ TimelineEvent::Kind::preRollShort, 0, -1, taken, take.number });
}

void Recorder::haltOnOverflow (Take& take) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    // The disk has fallen behind by the whole ring: this take records nothing more, so its files
    // keep every sample up to here, with no gap.
    overflows.fetch_add (1, std::memory_order_relaxed);
    take.overflowed.store (true);
    take.halted.store (true);
    events.postOverflow (take.rings.getNumChannels(), take.number);
}

void Recorder::followTimeline (Take* take, int numSamples) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    const auto nowMs = juce::Time::getMillisecondCounter();
    const auto sinceLastBlockMs = nowMs - deviceWatch.lastBlockMs.exchange (nowMs, std::memory_order_relaxed);
    // (Read first: the flag is rarely set, and an exchange on every block would lock the bus.)
    const bool stallWasReported = deviceWatch.stallReported.load (std::memory_order_relaxed)
                                  && deviceWatch.stallReported.exchange (false);

    // A device without a frame clock of its own is taken to deliver every frame.
    const auto frame = timeline != nullptr ? timeline->getBlockStartFrame() : juce::jmax ((juce::int64) 0, nextFrame);

    // The time since the last block on the device's own account of its arrivals: a gap is
    // plausible for as long as it says passed.
    const auto arrivedMs = timeline != nullptr ? timeline->getBlockArrivalMilliseconds() : nowMs;
    const auto sinceLastArrivalMs = arrivedMs - lastArrivalMs;
    lastArrivalMs = arrivedMs;

    // A jump forward no longer than a plausible gap is frames the device skipped; one backwards,
    // or longer than any gap can be, is a discontinuity of its clock (see maxGapSeconds).
    juce::int64 skipped = 0, discontinuity = 0;
    if (nextFrame >= 0 && frame != nextFrame)
    {
        const auto jump = frame - nextFrame;
        const auto plausibleSeconds = juce::jmax (maxGapSeconds, (double) sinceLastArrivalMs / 1000.0 + maxGapSlackSeconds);

        if (jump > 0 && (double) jump <= plausibleSeconds * deviceRate)
            skipped = jump;
        else
            discontinuity = jump;
    }
    blockFollows = nextFrame >= 0 && skipped == 0 && discontinuity == 0;
    nextFrame = frame + numSamples;
    blockFrame = frame;

    // The frames' wall-clock time is learnt from the blocks' arrivals only where the device can't
    // tell it (a JACK device gives its server's time of the take's first cycle).
    if (timeline == nullptr || ! timeline->tellsBlockStartTimes() || startFromArrivals)
        frameClock.blockArrived (frame, timeline != nullptr ? timeline->getBlockArrivalMicros() : wallClockMicros());

    // Each input's connection is followed whether a take runs or not: a take started later tells
    // a change within its pre-roll at its own sample (see tellConnections).
    if (timeline != nullptr)
        for (size_t i = 0; i < inputConnectedSeen.size(); ++i)
            if (const char now = timeline->isInputConnected ((int) i) ? 1 : 0; now != inputConnectedSeen[i])
            {
                inputConnectedSeen[i] = now;
                connectionChangedAt[i] = frame;
            }

    const int xruns = device != nullptr ? device->getXRunCount() : 0;
    const int newXruns = xruns - xrunsSeen;
    xrunsSeen = xruns;

    if (take == nullptr || take->halted.load (std::memory_order_relaxed))
        return;

    const auto report = [this, take] (TimelineEvent::Kind kind, int input, juce::int64 length)
    {
        (void) events.postFromAudioThread ({ kind, take->samplesInFiles(), input, length, take->number });
    };

    if (stallWasReported)
        report (TimelineEvent::Kind::resumed, -1, (juce::int64) sinceLastBlockMs);

    if (newXruns > 0)
        report (TimelineEvent::Kind::xrun, -1, newXruns);

    if (discontinuity != 0 && take->samplesTaken > 0)
        report (TimelineEvent::Kind::discontinuity, -1, discontinuity);

    // Frames the device skipped while the take ran are silence in every file, so that sample N of
    // each stays the same instant on the device's clock.
    if (skipped > 0 && take->samplesTaken > 0)
    {
        if (take->lengthSamples > 0)
            skipped = juce::jmin (skipped, take->lengthSamples - take->samplesTaken);

        if (skipped > 0)
        {
            if (! take->addGap (skipped))
            {
                haltOnOverflow (*take);
                return;
            }

            report (TimelineEvent::Kind::gap, -1, skipped);
            take->samplesTaken += skipped;
            samplesRecorded.store (take->samplesInFiles(), std::memory_order_relaxed);
        }
    }
}

void Recorder::tellConnections (Take& take) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    if (timeline == nullptr)
        return;

    // An input that loses its connection records silence in its own file (the device delivers
    // it so); the change is told at the sample where that silence begins or ends, and so is an
    // input that has none when the take starts. At a take's first block the change may lie
    // within its pre-roll (then it is told at its sample there) or before it (at the first sample).
    const auto samples = take.samplesInFiles();   // this block's first sample in the files

    for (size_t k = 0; k < take.inputs.size(); ++k)
    {
        const auto input = (size_t) take.inputs[k];
        const bool followed = input < inputConnectedSeen.size();
        const bool connectedNow = followed ? inputConnectedSeen[input] != 0 : timeline->isInputConnected (take.inputs[k]);

        if (connectedNow == (take.inputConnected[k] != 0))
            continue;

        take.inputConnected[k] = connectedNow ? 1 : 0;
        const auto back = ! followed ? 0   // read at this block
                          : connectionChangedAt[input] == connectionUnchanged ? samples
                          : blockFrame - connectionChangedAt[input];
        (void) events.postFromAudioThread ({ connectedNow ? TimelineEvent::Kind::inputReconnected : TimelineEvent::Kind::inputDisconnected,
                                             samples - juce::jlimit ((juce::int64) 0, samples, back), take.inputs[k], 0, take.number });
    }
}

void Recorder::finishBlock (Take& take, int numSamples) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    take.rings.finishedWrite (numSamples);
    take.samplesInRings += numSamples;
    take.samplesTaken += numSamples;
    samplesRecorded.store (take.samplesInFiles(), std::memory_order_relaxed);

    if (take.lengthSamples > 0 && take.samplesTaken >= take.lengthSamples)
    {
        lengthReached.store (true);
        diskThread.wake();   // the rest goes to the files now
        take.samplesSinceWake = 0;
        return;
    }

    // One wake per chunk: the disk thread has nothing to do before.
    take.samplesSinceWake += numSamples;
    if (take.samplesSinceWake >= take.chunkSamples)
    {
        take.samplesSinceWake = 0;
        diskThread.wake();
    }
}
