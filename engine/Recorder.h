#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>

#include "engine/DeviceTimeline.h"
#include "engine/DiskThread.h"
#include "engine/InputMeters.h"
#include "engine/PreRollHistory.h"
#include "engine/RecorderCallback.h"
#include "engine/TakeEvents.h"
#include "engine/TakeTypes.h"
#include "engine/ThreadRole.h"
#include "util/PreRoll.h"

namespace engine
{
// The recording engine: starting and stopping takes, and the device's callback. The callback's
// work on the audio thread (RecorderCallback), the pre-roll's history (PreRollHistory), the take
// itself (its rings and files), the disk thread that drains it, the input meters and the delivery
// of events each live in files of their own.
//
// The audio thread copies each recorded channel's block into its ring and follows every input's
// level; it never waits, allocates or touches a file. The disk thread drains the rings in chunks
// of a quarter of a second (header rewrites every 0.5 s and syncs every 2 s, staggered over the
// files) and closes a stopped take's files. Events reach listeners on the message thread.
class Recorder final : public juce::AudioIODeviceCallback
{
public:
    using Listener = TakeEvents::Listener;

    // Message thread.
    Recorder() = default;
    ~Recorder() override;   // stops a running take and closes every file before it returns

    // Message thread.
    void addListener (Listener* listener) { BRIVEL_ASSERT_MESSAGE_THREAD events.addListener (listener); }
    void removeListener (Listener* listener) { BRIVEL_ASSERT_MESSAGE_THREAD events.removeListener (listener); }

    // Any thread: the files of the take that exist already, in channel order.
    static juce::Array<juce::File> existingFiles (const TakeDescription& take);

    // Message thread: makes the take's folder and files and starts recording into them from the
    // next block. Channels whose file could not be made are left out. Nothing starts when no
    // file could be made, or when a take is running already. Each take started gets a number of
    // its own (1, 2, ...: never one used before), which its events carry.
    TakeStart start (const TakeDescription& take);

    // Pre-roll: each take begins this many seconds before start() was called, from the audio the
    // recorder keeps of every input while the device runs (0 .. maxPreRollSeconds; 0, the
    // default, keeps nothing). Its files' start time is that much earlier. A take started before
    // the device has delivered that much (it has just started, or its clock broke off since)
    // begins at the first sample there is and says so (TimelineEvent::Kind::preRollShort).
    // The history takes preRollBytes() of memory: every input, the pre-roll and the length of a
    // take's rings (Take::ringSeconds), as floats.
    static constexpr double maxPreRollSeconds = ::maxPreRollSeconds;   // util/PreRoll.h

    // Message thread: false (and nothing changes) while a take runs or for seconds out of range.
    // With the device running the new history is made here, and the old freed once the audio
    // thread can no longer use it.
    bool setPreRoll (double seconds);
    double getPreRoll() const noexcept { return history.getSeconds(); }   // any thread

    // Any thread: the memory the history takes for the device running (0 with no pre-roll), and
    // what it would take for a device of numInputs at sampleRate.
    juce::int64 getPreRollBytes() const noexcept { return history.getBytes(); }

    // Any thread: whether the history holds the whole pre-roll now, so that a take started now
    // gets all of it (true without a pre-roll).
    bool isPreRollFilled() const noexcept { return history.isFilled(); }
    static juce::int64 preRollBytesFor (double seconds, int numInputs, double sampleRate) noexcept
    {
        return PreRollHistory::bytesFor (seconds, numInputs, sampleRate);
    }

    // Message thread: writes valid WAV files holding no audio for the take's channels.
    static void makeEmptyFiles (const TakeDescription& take);

    // Message thread: ends the running take at the last complete block; the disk thread writes
    // out what the rings hold and closes the files, then takeClosed is called. Returns at once,
    // with the stopped take's number (0 when none was running).
    juce::uint64 stop();

    // Message thread: a marker in the running take at the sample its files have reached: the
    // samples they hold up to the latest block the device has delivered, pre-roll counted (the
    // same sample in every file). Every file gets it as a cue point with `label` (a default
    // "Marker N" when empty), at the next rewrite of its header and when it closes. Refused
    // without a running take, past maxTakeMarkers, or for a label markerLabelRefusal refuses.
    TakeMark mark (const juce::String& label = {});

    // Message thread: the running take's scene, note and circle from now on (see Take::setNotes):
    // false when none runs, or its files carry no notes (made without Broadcast Wave). A take
    // stopped has its files' notes changed once they are closed (engine/TakeFileNotes.h).
    bool setTakeNotes (const TakeNotes& notes);

    // Message thread: true from a successful start() to stop().
    bool isRecording() const noexcept { BRIVEL_ASSERT_MESSAGE_THREAD return running != nullptr; }

    // Any thread: the number of the take running, from a successful start() to stop(); 0 when none.
    juce::uint64 getRunningTake() const noexcept { return runningNumber.load(); }

    // Any thread: the samples each file of the running (or last) take has been handed, its
    // pre-roll included, and whether the take has reached its length (then it records nothing
    // more: call stop()). The length counts the take's own samples, not its pre-roll.
    juce::int64 getSamplesRecorded() const noexcept { return callback.getSamplesRecorded(); }
    bool hasReachedLength() const noexcept { return callback.hasReachedLength(); }

    // Message thread: the loudest sample of any input since the last call (linear), and how many
    // times an input reached full scale (once per input and block at most). Counted only while
    // switched on: the window has no use for it.
    void setPeakMetering (bool shouldMeasure) noexcept { BRIVEL_ASSERT_MESSAGE_THREAD meters.setPeakMetering (shouldMeasure); }
    float takePeak() noexcept { BRIVEL_ASSERT_MESSAGE_THREAD return meters.takePeak(); }
    juce::int64 getClipCount() const noexcept { BRIVEL_ASSERT_MESSAGE_THREAD return meters.getClipCount(); }

    // Any thread: see InputMeters. The window meters every input all the time (the default); the
    // command line follows levels only while someone reads them.
    void setLevelsAlways (bool always) noexcept { meters.setLevelsAlways (always); }
    void wantLevels() noexcept { meters.wantLevels(); }

    // Any thread.
    int getNumTakesClosing() const noexcept { return diskThread.getNumTakesClosing(); }
    juce::uint64 getDiskHeartbeat() const noexcept { return diskThread.getHeartbeat(); }   // see DiskThread
    void setDiskIdleHeartbeat (int ms) noexcept { diskThread.setIdleHeartbeat (ms); }
    juce::int64 getBytesRecorded() const noexcept
    {
        return callback.getSamplesRecorded() * bytesPerSample.load (std::memory_order_relaxed);
    }
    int getOverflowCount() const noexcept { return callback.getOverflowCount(); }

    // Any thread but the disk thread: waits until every stopped take is closed, at most timeoutMs
    // (-1: no limit). True when none is left.
    bool waitUntilClosed (int timeoutMs) const;

    // Any thread, also while a device starts on another (the window opens devices off the message
    // thread): the inputs of the running device and their smoothed levels (linear, 1.0 = full scale).
    int getNumInputs() const noexcept { return meters.getNumInputs(); }
    float getLevel (int channel) const noexcept { return meters.getLevel (channel); }

    // The thread that started the device, or one that has waited for the start to finish.
    double getDeviceSampleRate() const noexcept { BRIVEL_ASSERT_NOT_AUDIO_THREAD return callback.getDeviceRate(); }

    // Any thread: a running take whose device has ended is reported halted
    // (TakeHalt::Cause::deviceLost): a device that tells its end (DeviceTimeline) when it says so,
    // any other once it has delivered no block for this long (its server died, it was unplugged;
    // DeviceWatch::defaultLossMs until set). 0: never by silence (for devices a test drives by hand).
    void setDeviceLossTimeout (int milliseconds) noexcept { deviceWatch.lossMs.store (milliseconds); }

    // Any thread: a device that tells its end and delivers no block for this long while a take
    // runs is reported stalled (TimelineEvent::Kind::stall; DeviceWatch::defaultStallMs until
    // set, 0: never), and its blocks that come again `resumed`. The take goes on meanwhile; stop()
    // closes its files whether or not the device ever calls again.
    void setStallReportTime (int milliseconds) noexcept { deviceWatch.stallMs.store (milliseconds); }

    // Any thread: how long ago the device's last block came (since the last take's start when it
    // has not called since).
    juce::uint32 getMillisecondsSinceLastBlock() const noexcept
    {
        return juce::Time::getMillisecondCounter() - deviceWatch.lastBlockMs.load (std::memory_order_relaxed);
    }

    // Any thread: the device has told its end (it stays so until a device starts again).
    bool hasDeviceEnded() const noexcept { return deviceWatch.ended.load(); }

    // A jump of the device's frame clock forward by more than this many seconds, and by more than
    // the time that passed since its last block (plus maxGapSlackSeconds), is not frames it
    // skipped: no server skips a day in a second. Neither is a jump backwards (a clock that was
    // restarted, a driver changed under the server). Either is a discontinuity: told, and the
    // take goes on from the new clock with no silence for it.
    static constexpr double maxGapSeconds = RecorderCallback::maxGapSeconds;
    static constexpr double maxGapSlackSeconds = RecorderCallback::maxGapSlackSeconds;

    // The device: the thread that starts or stops it.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Any thread (a device's own, its audio thread included): the device has ended for good. Told
    // to the listeners (deviceEnded).
    void audioDeviceError (const juce::String& message) override;

    // The device's audio thread: see RecorderCallback.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

private:
    // Prepared while the device is stopped, read by the audio and message threads.
    InputMeters meters;
    DeviceWatch deviceWatch;
    std::atomic<juce::int64> bytesPerSample { 0 };    // message thread: of all the take's files together

    // Declared in this order so the disk thread, which posts events and reads the blocks and the
    // take's samples so far, goes first.
    TakeEvents events;
    RecorderCallback callback { meters, events, diskThread, deviceWatch, history };
    PreRollHistory history { callback.getBlocks() };
    DiskThread diskThread { events, callback.getBlocks(), deviceWatch, callback.samplesRecordedCount() };

    // Message thread: the running take (owned by the disk thread), and the last number given.
    Take* running = nullptr;
    juce::uint64 lastNumber = 0;
    std::atomic<juce::uint64> runningNumber { 0 };   // written on the message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recorder)
};
}
