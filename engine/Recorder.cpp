#include "engine/Recorder.h"

#include <cstring>
#include <limits>

#include "engine/ChannelRings.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakeNaming.h"

namespace
{
    constexpr int minimumChunkSamples = 8192;
    constexpr int takeWakeMs = 100;
    constexpr int levelGroupSize = 16;   // channels copied, then followed, while still in the cache
}

juce::String TakeDescription::folderName() const
{
    return takePrefix (prefix);
}

juce::File TakeDescription::takeFolder() const
{
    return folder.getChildFile (folderName());
}

juce::File TakeDescription::fileFor (int channel) const
{
    return takeFolder().getChildFile (takeFileName (folderName(), channel));
}

//==============================================================================
struct Recorder::Take
{
    Take (int numFiles, int ringSamples, int chunk)
        : rings (numFiles, ringSamples),
          chunkSamples (chunk),
          scratch ((size_t) juce::jmax (chunk, ringSamples))
    {
    }

    ChannelRings rings;
    const int chunkSamples;

    // Set before the take reaches the audio thread, then read only.
    std::vector<int> inputs;        // the input channel of each ring
    juce::int64 lengthSamples = 0;  // 0: no limit

    // Audio thread only.
    juce::int64 samplesTaken = 0;
    int samplesSinceWake = 0;

    // Audio thread or disk thread to the others.
    std::atomic<bool> halted { false };
    std::atomic<bool> overflowed { false };

    // Message thread to the disk thread.
    std::atomic<bool> stopRequested { false };
    std::atomic<juce::uint64> stopEpoch { 0 };

    // Disk thread only (made on the message thread before the disk thread sees the take).
    std::vector<std::unique_ptr<TakeFileWriter>> writers;
    std::vector<int> scratch;
    bool writeFailed = false;
    juce::String failureReason;
};

//==============================================================================
class Recorder::DiskThread final : public juce::Thread
{
public:
    explicit DiskThread (Recorder& r) : juce::Thread ("Take Writer"), owner (r) {}

    // Message thread.
    void add (std::unique_ptr<Take> take)
    {
        const std::lock_guard<std::mutex> lock (takesLock);
        takes.push_back (std::move (take));
    }

    void run() override
    {
        std::vector<Take*> current;

        for (;;)
        {
            // With no take there is nothing to write and nothing to time: sleep until woken (a
            // take's first chunk, a stop, the end). A take is looked at every takeWakeMs at least,
            // for its header rewrites and syncs when its input is slow or stalled.
            if (current.empty())
                owner.wake.acquire();
            else
                (void) owner.wake.try_acquire_for (std::chrono::milliseconds (takeWakeMs));

            {
                const std::lock_guard<std::mutex> lock (takesLock);
                current.clear();
                for (auto& take : takes)
                    current.push_back (take.get());
            }

            if (current.empty() && threadShouldExit())
                return;

            for (auto* take : current)
            {
                if (take->stopRequested.load())
                {
                    auto closed = close (*take);
                    {
                        const std::lock_guard<std::mutex> lock (takesLock);
                        takes.erase (std::find_if (takes.begin(), takes.end(), [take] (auto& t) { return t.get() == take; }));
                    }
                    owner.takesClosing.fetch_sub (1);
                    owner.post (std::move (closed));   // after the count: a listener sees it settled
                }
                else
                {
                    drain (*take, false);
                }
            }
        }
    }

private:
    // Writes what the rings hold: whole chunks, or everything when closing.
    void drain (Take& take, bool everything)
    {
        auto& rings = take.rings;

        for (;;)
        {
            const int ready = rings.getNumReady();

            if (ready == 0 || (! everything && ready < take.chunkSamples))
                return;

            const int n = juce::jmin (ready, (int) take.scratch.size());

            if (! take.writeFailed)
            {
                int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
                rings.prepareToRead (n, start1, size1, start2, size2);

                for (size_t k = 0; k < take.writers.size(); ++k)
                {
                    auto& writer = *take.writers[k];
                    const float* ring = rings.channel ((int) k);

                    if (! writer.write (ring + start1, size1, take.scratch.data())
                        || (size2 > 0 && ! writer.write (ring + start2, size2, take.scratch.data())))
                    {
                        // The files end together at the last chunk that reached them all; the
                        // audio thread records nothing more into this take.
                        take.writeFailed = true;
                        take.failureReason = writer.getFailureReason();
                        take.halted.store (true);

                        if (! take.overflowed.load() && ! take.stopRequested.load())
                        {
                            TakeHalt halt;
                            halt.cause = TakeHalt::Cause::writeFailed;
                            halt.numFiles = (int) take.writers.size();
                            halt.file = writer.getFile();
                            halt.reason = writer.getFailureReason();
                            owner.post (halt);
                        }
                        break;
                    }
                }
            }

            rings.finishedRead (n);
        }
    }

    ClosedTake close (Take& take)
    {
        // A block that read the take before stop() took it away may still be copying into it.
        const auto epoch = take.stopEpoch.load();
        if ((epoch & 1) != 0)
            while (owner.callbackEpoch.load() == epoch)
                juce::Thread::yield();

        drain (take, true);

        ClosedTake closed;

        for (auto& writer : take.writers)
        {
            // After a failed write the take ended early in every file.
            ClosedTake::File outcome;
            outcome.file = writer->getFile();
            outcome.cutShort = ! writer->close() || take.writeFailed;
            outcome.samples = writer->getSamplesWritten();
            outcome.reason = writer->hasFailed() ? writer->getFailureReason() : take.failureReason;
            closed.files.push_back (outcome);
        }
        take.writers.clear();
        return closed;
    }

    Recorder& owner;
    std::mutex takesLock;
    std::vector<std::unique_ptr<Take>> takes;
};

//==============================================================================
class Recorder::Notifier final : public juce::Thread
{
public:
    explicit Notifier (Recorder& r) : juce::Thread ("Take Events"), owner (r) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.overflowWake.acquire();

            if (const int files = owner.overflowedFiles.exchange (0); files > 0)
            {
                TakeHalt halt;
                halt.cause = TakeHalt::Cause::overflow;
                halt.numFiles = files;
                owner.post (halt);
            }
        }
    }

private:
    Recorder& owner;
};

//==============================================================================
Recorder::Recorder()
    : notifier (std::make_unique<Notifier> (*this)),
      diskThread (std::make_unique<DiskThread> (*this))
{
    notifier->startThread (juce::Thread::Priority::normal);
    diskThread->startThread (juce::Thread::Priority::high);
}

Recorder::~Recorder()
{
    stop();
    diskThread->signalThreadShouldExit();
    wake.release();
    diskThread->stopThread (-1);   // returns once every take is closed
    notifier->signalThreadShouldExit();
    overflowWake.release();
    notifier->stopThread (-1);
    cancelPendingUpdate();
}

void Recorder::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Recorder::removeListener (Listener* listener)
{
    listeners.remove (listener);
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
    TakeStart result;

    if (running != nullptr || description.channels.empty())
        return result;

    const auto prefix = description.folderName();
    const auto folder = description.takeFolder();

    // A prefix that is not a plain folder name would put the take somewhere else.
    if (! isSafeTakePrefix (prefix) || ! folder.createDirectory())
    {
        result.folderFailed = true;
        return result;
    }

    const double rate = description.sampleRate;
    const int chunk = juce::jmax (minimumChunkSamples, (int) (rate * chunkSeconds));
    const int flushSamples = juce::jmax (1, (int) (rate * headerFlushSeconds));
    const int syncSamples = juce::jmax (1, (int) (rate * syncSeconds));

    std::vector<std::unique_ptr<TakeFileWriter>> writers;
    std::vector<int> inputs;
    const int numChannels = (int) description.channels.size();

    for (int i = 0; i < numChannels; ++i)
    {
        const int channel = description.channels[(size_t) i];
        const auto file = description.fileFor (channel);
        (void) file.deleteFile();   // a stream opened on an existing file would append to it

        // Each file rewrites its header and syncs at its own moment within the cadence.
        TakeFileWriter::Cadence cadence;
        cadence.headerFlushSamples = flushSamples;
        cadence.syncSamples = syncSamples;
        cadence.offsetSamples = (int) ((juce::int64) syncSamples * i / numChannels);

        if (auto writer = TakeFileWriter::create (file, rate, description.bitsPerSample, cadence))
        {
            writers.push_back (std::move (writer));
            inputs.push_back (channel);
            result.made.add (file);
        }
        else
        {
            result.failed.add (file);
        }
    }

    if (writers.empty())
        return result;

    auto take = std::make_unique<Take> ((int) writers.size(), juce::jmax (chunk, (int) (rate * ringSeconds)), chunk);
    take->inputs = std::move (inputs);
    take->writers = std::move (writers);
    take->lengthSamples = juce::jmax ((juce::int64) 0, description.lengthSamples);

    bytesPerSample.store ((juce::int64) (description.bitsPerSample / 8) * (juce::int64) take->writers.size());
    samplesRecorded.store (0);
    lengthReached.store (false);
    overflows.store (0);
    clips.store (0);
    running = take.get();
    diskThread->add (std::move (take));
    activeTake.store (running);
    result.started = true;
    return result;
}

void Recorder::makeEmptyFiles (const TakeDescription& take)
{
    if (! isSafeTakePrefix (take.folderName()) || ! take.takeFolder().createDirectory())
        return;

    for (int channel : take.channels)
    {
        const auto file = take.fileFor (channel);
        (void) file.deleteFile();
        (void) TakeFileWriter::create (file, take.sampleRate, take.bitsPerSample, {});
    }
}

void Recorder::stop()
{
    if (running == nullptr)
    {
        post (ClosedTake {});
        return;
    }

    auto* take = running;
    running = nullptr;
    activeTake.store (nullptr);
    take->stopEpoch.store (callbackEpoch.load());
    takesClosing.fetch_add (1);
    take->stopRequested.store (true);
    wake.release();
}

bool Recorder::waitUntilClosed (int timeoutMs) const
{
    const auto start = juce::Time::getMillisecondCounter();

    while (takesClosing.load() > 0)
    {
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

float Recorder::getLevel (int channel) const noexcept
{
    // The count first: once it is seen, the array it was published with is seen too.
    const int inputs = numInputs.load (std::memory_order_acquire);
    auto* array = levels.load (std::memory_order_acquire);
    return channel >= 0 && channel < inputs && array != nullptr ? array[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

void Recorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const int inputs = device->getActiveInputChannels().countNumberOfSetBits();
    deviceRate = device->getCurrentSampleRate();

    if (inputs > levelCapacity)
    {
        levelArrays.push_back (std::make_unique<std::atomic<float>[]> ((size_t) inputs));
        levels.store (levelArrays.back().get(), std::memory_order_release);
        levelCapacity = inputs;
    }

    auto* array = levels.load (std::memory_order_relaxed);
    for (int i = 0; i < levelCapacity; ++i)
        array[(size_t) i].store (0.0f);

    followers.assign ((size_t) inputs, LevelFollower ((float) deviceRate));
    followerPointers.clear();
    for (auto& follower : followers)
        followerPointers.push_back (&follower);

    numInputs.store (inputs, std::memory_order_release);
}

void Recorder::audioDeviceStopped()
{
}

void Recorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    for (int i = 0; i < numOutputChannels; ++i)
        if (outputChannelData[i] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);

    callbackEpoch.fetch_add (1);   // odd: inside a block

    BlockCopy copy;
    auto* take = activeTake.load();
    int toCopy = numSamples;

    // A take with a length takes only what is left of it.
    if (take != nullptr && take->lengthSamples > 0)
        toCopy = (int) juce::jmin ((juce::int64) numSamples, juce::jmax ((juce::int64) 0, take->lengthSamples - take->samplesTaken));

    if (take != nullptr && toCopy > 0 && ! take->halted.load (std::memory_order_relaxed))
    {
        if (take->rings.prepareToWrite (toCopy, copy.start1, copy.size1, copy.start2, copy.size2))
        {
            copy.take = take;
        }
        else
        {
            // The disk has fallen behind by the whole ring: this take records nothing more, so
            // its files keep every sample up to here, with no gap.
            overflows.fetch_add (1, std::memory_order_relaxed);
            take->overflowed.store (true);
            take->halted.store (true);
            overflowedFiles.store (take->rings.getNumChannels());
            overflowWake.release();
        }
    }

    // Channels go in groups, each group's rings filled and then its levels followed while its
    // samples are still in the cache.
    const int numLevels = juce::jmin (numInputChannels, numInputs.load (std::memory_order_relaxed));
    const int numChannels = copy.take != nullptr ? numInputChannels : numLevels;

    const bool measuringPeaks = peakMetering.load (std::memory_order_relaxed);
    Peaks peaks;

    for (int first = 0; first < numChannels; first += levelGroupSize)
    {
        const int end = juce::jmin (numChannels, first + levelGroupSize);

        if (copy.take != nullptr)
            copyIntoRings (copy, inputChannelData, numInputChannels, end);

        if (first < numLevels)
        {
            followGroup (inputChannelData, first, juce::jmin (end, numLevels), numSamples);

            if (measuringPeaks)
                measurePeaks (peaks, inputChannelData, first, juce::jmin (end, numLevels), numSamples);
        }
    }

    if (copy.take != nullptr)
    {
        // Rings of channels the device does not deliver get silence, so all files stay equal.
        copyIntoRings (copy, inputChannelData, numInputChannels, std::numeric_limits<int>::max());
        finishBlock (*copy.take, toCopy);
    }

    if (measuringPeaks)
        publishPeaks (peaks);

    callbackEpoch.fetch_add (1);
}

void Recorder::copyIntoRings (BlockCopy& copy, const float* const* inputs, int numInputChannels, int endChannel) noexcept
{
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

void Recorder::measurePeaks (Peaks& peaks, const float* const* inputs, int first, int end, int numSamples) noexcept
{
    for (int i = first; i < end; ++i)
    {
        if (inputs[i] == nullptr)
            continue;

        const auto range = juce::FloatVectorOperations::findMinAndMax (inputs[i], numSamples);
        const float channelPeak = juce::jmax (-range.getStart(), range.getEnd());
        peaks.loudest = juce::jmax (peaks.loudest, channelPeak);
        peaks.clipped += channelPeak >= 1.0f ? 1 : 0;
    }
}

void Recorder::publishPeaks (const Peaks& peaks) noexcept
{
    float previous = peak.load (std::memory_order_relaxed);
    while (peaks.loudest > previous && ! peak.compare_exchange_weak (previous, peaks.loudest, std::memory_order_relaxed))
    {
    }

    if (peaks.clipped > 0)
        clips.fetch_add (peaks.clipped, std::memory_order_relaxed);
}

void Recorder::finishBlock (Take& take, int numSamples) noexcept
{
    take.rings.finishedWrite (numSamples);
    take.samplesTaken += numSamples;
    samplesRecorded.store (take.samplesTaken, std::memory_order_relaxed);

    if (take.lengthSamples > 0 && take.samplesTaken >= take.lengthSamples)
    {
        lengthReached.store (true);
        wake.release();   // the rest goes to the files now
        take.samplesSinceWake = 0;
        return;
    }

    // One wake per chunk: the disk thread has nothing to do before.
    take.samplesSinceWake += numSamples;
    if (take.samplesSinceWake >= take.chunkSamples)
    {
        take.samplesSinceWake = 0;
        wake.release();
    }
}

void Recorder::followGroup (const float* const* inputs, int first, int end, int numSamples) noexcept
{
    bool allPresent = true;
    for (int i = first; i < end; ++i)
        allPresent = allPresent && inputs[i] != nullptr;

    if (allPresent)
    {
        followLevels (followerPointers.data() + first, inputs + first, end - first, numSamples);
    }
    else
    {
        for (int i = first; i < end; ++i)
            if (inputs[i] != nullptr)
                followers[(size_t) i].process (inputs[i], numSamples);
    }

    auto* array = levels.load (std::memory_order_relaxed);
    for (int i = first; i < end; ++i)
        array[(size_t) i].store (followers[(size_t) i].envelope, std::memory_order_relaxed);
}

void Recorder::post (Event event)
{
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.push_back (std::move (event));
    }

    triggerAsyncUpdate();
}

void Recorder::handleAsyncUpdate()
{
    std::vector<Event> pending;
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        pending.swap (events);
    }

    for (const auto& event : pending)
    {
        if (const auto* halt = std::get_if<TakeHalt> (&event))
            listeners.call ([halt] (Listener& l) { l.takeHalted (*halt); });
        else if (const auto* closed = std::get_if<ClosedTake> (&event))
            listeners.call ([closed] (Listener& l) { l.takeClosed (*closed); });
    }
}
