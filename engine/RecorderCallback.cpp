#include "engine/RecorderCallback.h"

#include <cstring>

#include "engine/BroadcastWave.h"
#include "engine/Take.h"

namespace engine
{
namespace
{
    constexpr int levelGroupSize = 16;   // channels copied, then followed, while still in the cache
}

RecorderCallback::RecorderCallback (InputMeters& m, TakeEvents& e, DiskThread& disk, DeviceWatch& watch, PreRollHistory& h)
    : meters (m), events (e), diskThread (disk), deviceWatch (watch), history (h)
{
}

void RecorderCallback::deviceStarts (juce::AudioIODevice* startingDevice)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    device = startingDevice;
    timeline = dynamic_cast<DeviceTimeline*> (startingDevice);
    nextFrame = -1;
    const auto numInputs = (size_t) juce::jmax (0, startingDevice->getActiveInputChannels().getHighestBit() + 1);
    inputConnectedSeen.assign (numInputs, 1);
    connectionChangedAt.assign (numInputs, connectionUnchanged);
    xrunsSeen = startingDevice->getXRunCount();
    deviceRate = startingDevice->getCurrentSampleRate();
    frameClock.reset (deviceRate);
}

void RecorderCallback::resetTakeCounts() noexcept
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    samplesRecorded.store (0);
    lengthReached.store (false);
    overflows.store (0);
}

void RecorderCallback::process (const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
                                int numOutputChannels, int numSamples) noexcept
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
    auto* inputHistory = history.active();   // after the block's start: see PreRollHistory::prepare
    followTimeline (take, numSamples);
    int toCopy = numSamples;

    // A take with a length takes only what is left of it.
    if (take != nullptr && take->lengthSamples > 0)
    {
        toCopy = (int) juce::jmin ((juce::int64) numSamples, juce::jmax ((juce::int64) 0, take->lengthSamples - take->getSamplesTaken()));

        if (toCopy == 0 && ! lengthReached.load())
        {
            lengthReached.store (true);   // reached by the silence of skipped frames
            diskThread.wake();
        }
    }

    if (take != nullptr && toCopy > 0 && ! take->isHalted())
    {
        if (take->rings.prepareToWrite (toCopy, copy.start1, copy.size1, copy.start2, copy.size2))
        {
            copy.take = take;

            // The take's first sample is this block's first frame. Its time is the device's word
            // for it, or else learnt from the blocks' arrivals as they settle.
            if (! take->hasBegun())
            {
                take->begin (blockFrame);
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
                const auto learnt = frameClock.timeOf (take->getFirstFrame());   // 0: nothing learnt
                take->setStartTime (learnt != 0 ? learnt : wallClockMicros(),
                                    take->getSamplesTaken() + toCopy >= juce::roundToInt (deviceRate * Take::startSettleSeconds));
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
    // written over once its rings are full (see PreRollHistory::prepare).
    if (inputHistory != nullptr)
    {
        inputHistory->write (inputChannelData, numInputChannels, numSamples, blockFollows);
        history.noteHeld (*inputHistory);
    }

    if (copy.take != nullptr)
        finishBlock (*copy.take, toCopy);

    if (measuringPeaks)
        meters.publishPeaks (peaks);

    blocks.leave();
}

void RecorderCallback::copyIntoRings (BlockCopy& copy, const float* const* inputs, int numInputChannels, int endChannel) noexcept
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

void RecorderCallback::beginPreRoll (Take& take, InputHistory* active) noexcept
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

void RecorderCallback::haltOnOverflow (Take& take) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    // The disk has fallen behind by the whole ring: this take records nothing more, so its files
    // keep every sample up to here, with no gap.
    overflows.fetch_add (1, std::memory_order_relaxed);
    take.overflow();
    events.postOverflow (take.rings.getNumChannels(), take.number);
}

void RecorderCallback::followTimeline (Take* take, int numSamples) noexcept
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

    if (take == nullptr || take->isHalted())
        return;

    const auto report = [this, take] (TimelineEvent::Kind kind, int input, juce::int64 length)
    {
        (void) events.postFromAudioThread ({ kind, take->samplesInFiles(), input, length, take->number });
    };

    if (stallWasReported)
        report (TimelineEvent::Kind::resumed, -1, (juce::int64) sinceLastBlockMs);

    if (newXruns > 0)
        report (TimelineEvent::Kind::xrun, -1, newXruns);

    if (discontinuity != 0 && take->getSamplesTaken() > 0)
        report (TimelineEvent::Kind::discontinuity, -1, discontinuity);

    // Frames the device skipped while the take ran are silence in every file, so that sample N of
    // each stays the same instant on the device's clock.
    if (skipped > 0 && take->getSamplesTaken() > 0)
    {
        if (take->lengthSamples > 0)
            skipped = juce::jmin (skipped, take->lengthSamples - take->getSamplesTaken());

        if (skipped > 0)
        {
            if (! take->addGap (skipped))
            {
                haltOnOverflow (*take);
                return;
            }

            report (TimelineEvent::Kind::gap, -1, skipped);
            take->gapTaken (skipped);
            samplesRecorded.store (take->samplesInFiles(), std::memory_order_relaxed);
        }
    }
}

void RecorderCallback::tellConnections (Take& take) noexcept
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

        if (! take.connectionChanged (k, connectedNow))
            continue;

        const auto back = ! followed ? 0   // read at this block
                          : connectionChangedAt[input] == connectionUnchanged ? samples
                          : blockFrame - connectionChangedAt[input];
        (void) events.postFromAudioThread ({ connectedNow ? TimelineEvent::Kind::inputReconnected : TimelineEvent::Kind::inputDisconnected,
                                             samples - juce::jlimit ((juce::int64) 0, samples, back), take.inputs[k], 0, take.number });
    }
}

void RecorderCallback::finishBlock (Take& take, int numSamples) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    take.blockWritten (numSamples);
    samplesRecorded.store (take.samplesInFiles(), std::memory_order_relaxed);

    if (take.lengthSamples > 0 && take.getSamplesTaken() >= take.lengthSamples)
    {
        lengthReached.store (true);
        diskThread.wake();   // the rest goes to the files now
        take.wokeDisk();
        return;
    }

    // One wake per chunk: the disk thread has nothing to do before.
    if (take.chunkSinceWake (numSamples))
        diskThread.wake();
}
}
