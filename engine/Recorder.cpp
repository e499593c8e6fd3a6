/*
 * Runs takes from the message thread and passes the device's callbacks on to the audio path. start
 * builds a take, gives it its history, hands ownership to diskThread and only then shows it to
 * callback; stop withdraws it from callback before diskThread closes it. Between the two, running
 * points to the take without owning it, and blocks a second start or a change of pre-roll.
 */
#include "engine/Recorder.h"

#include <utility>

#include "engine/DeviceEntry.h"
#include "engine/Take.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakeNaming.h"

namespace engine
{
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
    // With no device open the take can still be made, with its source left at the defaults.
    if (auto* device = callback.getDevice(); device != nullptr)
    {
        source.device = DeviceEntry { device->getTypeName(), device->getName() }.text();
        source.inputNames = device->getInputChannelNames();
    }

    // Asked before the take is made, because create needs the pre-roll length; giveTo below uses
    // the same answer.
    const auto preRoll = history.forTake();
    auto take = Take::create (description, source, result, preRoll.preRoll);

    if (take == nullptr)
        return result;

    // Counted only once create has succeeded, so a failed start uses up no number.
    take->number = ++lastNumber;
    history.giveTo (*take, preRoll);
    bytesPerSample.store (audioBytesPerFrame (description.bitsPerSample, (int) take->inputs.size()));   // the files made
    callback.resetTakeCounts();
    meters.resetClipCount();
    deviceWatch.lastBlockMs.store (juce::Time::getMillisecondCounter());
    // Taken before the move below, which leaves take empty.
    running = take.get();
    diskThread.add (std::move (take));
    diskThread.wake();   // it looks at a running take at least every tenth of a second
    // Comes after the resets and the history, so the first block finds the take complete.
    callback.setTake (running);
    runningNumber.store (lastNumber);
    result.started = true;
    result.number = lastNumber;
    return result;
}

TakeMark Recorder::mark (const juce::String& label)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (running == nullptr)
    {
        TakeMark none;
        none.refusal = "no take is running";
        return none;
    }
    return running->mark (label);
}

bool Recorder::setTakeNotes (const TakeNotes& notes)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (running == nullptr)
        return false;

    const bool taken = running->setNotes (notes);
    diskThread.wake();
    return taken;
}

bool Recorder::setPreRoll (double seconds)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (running != nullptr || ! (seconds >= 0.0 && seconds <= maxPreRollSeconds))
        return false;

    history.setSeconds (seconds);
    return true;
}

void Recorder::makeEmptyFiles (const TakeDescription& take)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (! isSafeTakePrefix (take.folderName()) || ! take.takeFolder().createDirectory())
        return;

    for (int channel : take.channels)
    {
        // A file already there is deleted first, and a failure on one channel does not keep the
        // others from being tried.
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
        // Even with nothing to stop, a default ClosedTake is posted.
        events.post (ClosedTake {});
        return 0;
    }

    auto* take = running;
    const auto number = take->number;
    running = nullptr;
    callback.setTake (nullptr);
    runningNumber.store (0);
    // The mark is taken after the pointer was withdrawn, so blocks that may still hold the take
    // began before it.
    diskThread.close (*take, callback.getBlocks().mark());
    return number;
}

bool Recorder::waitUntilClosed (int timeoutMs) const
{
    BRIVEL_ASSERT_NOT_DISK_THREAD
    const auto start = juce::Time::getMillisecondCounter();

    while (getNumTakesClosing() > 0)
    {
        // A negative timeout waits without limit, and 0 checks once. The unsigned difference stays
        // right when the millisecond counter wraps.
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void Recorder::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    callback.deviceStarts (startingDevice);
    // A device that is no DeviceTimeline gives nullptr here and counts as one that doesn't tell
    // its end.
    const auto* timeline = dynamic_cast<DeviceTimeline*> (startingDevice);
    deviceWatch.tellsItsEnd.store (timeline != nullptr && timeline->tellsItsEnd());
    // Cleared for each start, so that audioDeviceError can report an end again.
    deviceWatch.ended.store (false);
    deviceWatch.stallReported.store (false);
    const auto rate = startingDevice->getCurrentSampleRate();
    meters.prepare (startingDevice->getActiveInputChannels().countNumberOfSetBits(), rate);
    history.deviceStarts (startingDevice->getActiveInputChannels().countNumberOfSetBits(), rate);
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
        // The exchange lets only the first error since the device's start through; repeats post
        // nothing.
        events.postDeviceEnded();
        diskThread.wake();   // a running take is halted at once
    }
}

void Recorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    callback.process (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
}
}
