#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <variant>
#include <vector>

#include "engine/LevelFollower.h"

// What a take records: one mono WAV file per channel, folder/prefix/prefixNN.wav.
struct TakeDescription
{
    juce::File folder;              // the destination folder
    juce::String prefix;            // the take's sub-folder and the files' name stem; empty means "Track"
    std::vector<int> channels;      // 0-based input channels, in ascending order
    double sampleRate = 48000.0;
    int bitsPerSample = 24;         // 16 or 24
    juce::int64 lengthSamples = 0;  // the take ends by itself after this many samples; 0: at stop()

    juce::String folderName() const;          // the prefix, or "Track"
    juce::File takeFolder() const;
    juce::File fileFor (int channel) const;
};

// What start() did.
struct TakeStart
{
    bool started = false;
    bool folderFailed = false;        // unsafe prefix, or the take folder could not be created
    juce::Array<juce::File> made;     // the files being recorded
    juce::Array<juce::File> failed;   // files that could not be made (their channels are not recorded)
};

// A running take that stopped recording by itself. It still holds its files: call stop().
struct TakeHalt
{
    enum class Cause
    {
        overflow,      // the disk fell behind by more than the rings hold
        writeFailed    // the system refused a write (disk full, read-only, removed, I/O error)
    };

    Cause cause = Cause::overflow;
    int numFiles = 0;
    juce::File file;          // writeFailed: the file whose write failed
    juce::String reason;      // writeFailed: the system's reason, e.g. "No space left on device"
};

// A stopped take whose files are all closed, each with its final header.
struct ClosedTake
{
    struct File
    {
        juce::File file;
        juce::int64 samples = 0;   // the samples written to it
        bool cutShort = false;     // audio of the take did not reach it (a failed write)
        juce::String reason;
    };

    std::vector<File> files;
};

// The recording engine: the device callback, the take's rings and one disk thread.
//
// The audio thread copies each recorded channel's block into its ring and follows every input's
// level; it never waits, allocates or touches a file. The disk thread drains the rings in chunks
// of a quarter of a second (header rewrites every 0.5 s and syncs every 2 s, staggered over the
// files) and closes a stopped take's files. Events reach listeners on the message thread.
class Recorder final : public juce::AudioIODeviceCallback,
                       private juce::AsyncUpdater
{
public:
    static constexpr double ringSeconds = 5.0;
    static constexpr double chunkSeconds = 0.25;
    static constexpr double headerFlushSeconds = 0.5;
    static constexpr double syncSeconds = 2.0;

    // Called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void takeHalted (const TakeHalt&) {}
        // Once per stop(), also for a stop with no take running.
        virtual void takeClosed (const ClosedTake&) {}
    };

    // Message thread.
    Recorder();
    ~Recorder() override;   // stops a running take and closes every file before it returns

    // Message thread.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Any thread: the files of the take that exist already, in channel order.
    static juce::Array<juce::File> existingFiles (const TakeDescription& take);

    // Message thread: makes the take's folder and files and starts recording into them from the
    // next block. Channels whose file could not be made are left out. Nothing starts when no
    // file could be made, or when a take is running already.
    TakeStart start (const TakeDescription& take);

    // Message thread: writes valid WAV files holding no audio for the take's channels.
    static void makeEmptyFiles (const TakeDescription& take);

    // Message thread: ends the running take at the last complete block; the disk thread writes
    // out what the rings hold and closes the files, then takeClosed is called. Returns at once.
    void stop();

    // Message thread: true from a successful start() to stop().
    bool isRecording() const noexcept { return running != nullptr; }

    // Any thread: the samples each file of the running (or last) take has been handed, and whether
    // the take has reached its length (then it records nothing more: call stop()).
    juce::int64 getSamplesRecorded() const noexcept { return samplesRecorded.load (std::memory_order_relaxed); }
    bool hasReachedLength() const noexcept { return lengthReached.load(); }

    // Message thread: the loudest sample of any input since the last call (linear), and how many
    // times an input reached full scale (once per input and block at most). Counted only while
    // switched on: the window has no use for it.
    void setPeakMetering (bool shouldMeasure) noexcept { peakMetering.store (shouldMeasure); }
    float takePeak() noexcept { return peak.exchange (0.0f); }
    juce::int64 getClipCount() const noexcept { return clips.load (std::memory_order_relaxed); }

    // Any thread.
    int getNumTakesClosing() const noexcept { return takesClosing.load(); }
    juce::int64 getBytesRecorded() const noexcept
    {
        return samplesRecorded.load (std::memory_order_relaxed) * bytesPerSample.load (std::memory_order_relaxed);
    }
    int getOverflowCount() const noexcept { return overflows.load (std::memory_order_relaxed); }

    // Any thread but the disk thread: waits until every stopped take is closed, at most timeoutMs
    // (-1: no limit). True when none is left.
    bool waitUntilClosed (int timeoutMs) const;

    // Any thread, also while a device starts on another (the window opens devices off the message
    // thread): the inputs of the running device and their smoothed levels (linear, 1.0 = full scale).
    int getNumInputs() const noexcept { return numInputs.load (std::memory_order_acquire); }
    float getLevel (int channel) const noexcept;

    // The thread that started the device, or one that has waited for the start to finish.
    double getDeviceSampleRate() const noexcept { return deviceRate; }

    // The device: the thread that starts or stops it.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // The device's audio thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

private:
    struct Take;
    class DiskThread;
    class Notifier;
    using Event = std::variant<TakeHalt, ClosedTake>;

    // Audio thread: one block's copy into the running take's rings.
    struct BlockCopy
    {
        Take* take = nullptr;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        int nextRing = 0;
    };

    void copyIntoRings (BlockCopy& copy, const float* const* inputs, int numInputChannels, int endChannel) noexcept;
    void finishBlock (Take& take, int numSamples) noexcept;
    void followGroup (const float* const* inputs, int first, int end, int numSamples) noexcept;
    struct Peaks
    {
        float loudest = 0.0f;
        int clipped = 0;
    };

    void measurePeaks (Peaks& peaks, const float* const* inputs, int first, int end, int numSamples) noexcept;
    void publishPeaks (const Peaks& peaks) noexcept;

    // Disk thread.
    void post (Event event);
    void handleAsyncUpdate() override;   // message thread

    // Device state: written while the device is stopped, read by the audio and message threads.
    std::vector<LevelFollower> followers;
    std::vector<LevelFollower*> followerPointers;
    // The levels the message thread reads. The array only grows (a device with more inputs may
    // start while the message thread reads), and the ones it outgrew stay until the engine goes,
    // so a read through an old pointer still reaches live memory.
    std::vector<std::unique_ptr<std::atomic<float>[]>> levelArrays;
    std::atomic<std::atomic<float>*> levels { nullptr };
    int levelCapacity = 0;
    std::atomic<int> numInputs { 0 };
    double deviceRate = 0.0;

    // The take the audio thread writes into; the audio thread counts its way in and out of each
    // block, so a stopped take is handed to the disk thread only once no block can still use it.
    std::atomic<Take*> activeTake { nullptr };
    std::atomic<juce::uint64> callbackEpoch { 0 };
    std::atomic<juce::int64> samplesRecorded { 0 };   // per file
    std::atomic<juce::int64> bytesPerSample { 0 };    // of all the take's files together
    std::atomic<bool> lengthReached { false };
    std::atomic<bool> peakMetering { false };
    std::atomic<float> peak { 0.0f };
    std::atomic<juce::int64> clips { 0 };
    std::atomic<int> overflows { 0 };
    std::atomic<int> takesClosing { 0 };

    // Message thread: the running take (owned by the disk thread's list).
    Take* running = nullptr;

    // Wakes the disk thread; released by the audio thread without a lock.
    std::counting_semaphore<1 << 20> wake { 0 };

    // An overflow is reported by a thread of its own: the disk thread may be the one that is
    // stuck (a disk that has stopped answering). The audio thread leaves the take's number of
    // files here and wakes it.
    std::atomic<int> overflowedFiles { 0 };
    std::counting_semaphore<1 << 20> overflowWake { 0 };
    std::unique_ptr<Notifier> notifier;

    std::mutex eventsLock;
    std::vector<Event> events;
    juce::ListenerList<Listener> listeners;

    std::unique_ptr<DiskThread> diskThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recorder)
};
