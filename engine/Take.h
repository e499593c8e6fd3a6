#pragma once

#include <algorithm>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/ChannelRings.h"
#include "engine/CueChunks.h"
#include "engine/IxmlChunk.h"
#include "engine/InputHistory.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakeTypes.h"
#include "engine/ThreadRole.h"

namespace engine
{
// One take on its way to the disk: a ring per recorded channel, the file each ring drains into,
// and what the three threads tell each other about it. The message thread makes it, the audio
// thread fills its rings, the disk thread drains them and closes the files. Each member says
// which thread may touch it.
struct Take
{
    static constexpr double ringSeconds = 5.0;
    static constexpr double chunkSeconds = 0.25;
    static constexpr double headerFlushSeconds = 0.5;
    static constexpr double syncSeconds = 2.0;

    // Each sync also flushes the disk's own cache (about a millisecond here), and the disk thread
    // syncs one file after another: past 128 files a take syncs each file less often, so that
    // the syncs of all its files stay at this many a second.
    static constexpr double maxSyncsPerSecond = 64.0;
    static double syncSecondsFor (int numFiles) noexcept { return std::max (syncSeconds, numFiles / maxSyncsPerSecond); }

    // Message thread: makes the take's folder and a file per channel (an existing file is
    // replaced). Channels whose file could not be made are left out and listed in `result`;
    // nullptr when no file could be made.
    // With Broadcast Wave the files' headers wait for the start time (see beginFiles); `source`
    // names the device and its inputs in them.
    // A take that will begin with a pre-roll of up to `preRollSamples` gets rings that much
    // larger: its own samples wait in them while the disk thread writes the pre-roll first.
    // When the memory for its buffers can't be had, nothing starts and no file is touched:
    // nullptr, with the bytes they needed in `result.memoryRefused` (they are had before the
    // files are made, and again, fewer, when some files could not be made: should that fail,
    // the files made are left empty).
    static std::unique_ptr<Take> create (const TakeDescription& description, const TakeSource& source, TakeStart& result,
                                         juce::int64 preRollSamples = 0);

    // Message thread: a take whose rings hold ringSamples of each of numFiles (and a buffer a
    // chunk long for the pre-roll's samples `withPreRoll`). Throws std::bad_alloc when the
    // memory can't be had; create() refuses the take then.
    Take (int numFiles, int ringSamples, int chunk, bool withPreRoll = false);

    // Any thread: the memory such a take's buffers take, in bytes.
    static juce::int64 bytesFor (int numFiles, int ringSamples, int chunk, bool withPreRoll) noexcept;

    // Any thread: the samples a take's rings hold at a rate (ringSeconds, at least a chunk).
    static int ringSamplesFor (double sampleRate) noexcept;

    // Disk thread: writes what the rings hold, in whole chunks, or everything when `everything`.
    // After a failed write nothing more is written to any file, so they all end at the last chunk
    // that reached them all; the first failure of a take still recording is returned, to report.
    std::optional<TakeHalt> drain (bool everything);

    // Disk thread, once no block can still copy into the take: writes out the rest and closes
    // every file with its final header.
    ClosedTake close();

    ChannelRings rings;
    const int chunkSamples;

    // Set before the take reaches the audio thread, then read only.
    juce::uint64 number = 0;        // the recorder's number for it, carried by its events
    std::vector<int> inputs;        // the input channel of each ring
    juce::int64 lengthSamples = 0;  // 0: no limit; the take's own samples, its pre-roll not counted

    // Set before the take reaches the audio thread: the device's history the pre-roll comes from
    // (none without one), and how much of it the take wants before its first own sample.
    std::shared_ptr<InputHistory> history;
    juce::int64 preRollWanted = 0;

    // Audio thread: the samples of the take's timeline so far (audio and the silence of gaps),
    // its pre-roll not counted.
    juce::int64 getSamplesTaken() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return samplesTaken; }

    // Audio thread, once a block's samples are in the rings: they count as the take's.
    void blockWritten (int numSamples) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        rings.finishedWrite (numSamples);
        samplesInRings += numSamples;
        samplesTaken += numSamples;
        samplesReached.store (samplesInFiles(), std::memory_order_relaxed);
    }

    // Audio thread, after addGap has taken a gap of `length`: its silence counts as the take's.
    void gapTaken (juce::int64 length) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        samplesTaken += length;
        samplesReached.store (samplesInFiles(), std::memory_order_relaxed);
    }

    // Any thread: the samples the take's files hold up to the latest block delivered (and the
    // silence of the gaps before it), pre-roll counted: where a marker made now stands.
    juce::int64 getSamplesReached() const noexcept { return samplesReached.load (std::memory_order_relaxed); }

    // Message thread: a marker at getSamplesReached(), labelled `label` (its defaultMarkerLabel
    // when empty); at most maxTakeMarkers a take. It reaches the disk thread through a list
    // written here only and read there up to the count published: no lock.
    TakeMark mark (const juce::String& label);

    // Disk thread: the markers published so far, laid out into every file's marker region (they
    // reach each file at its next header rewrite); nothing when none is new.
    void writeNewMarkers();

    // Audio thread, after each block: true once a chunk has come since the disk thread was last
    // woken for the take (one wake per chunk: it has nothing to do before). wokeDisk() starts the
    // count again after a wake for another reason.
    bool chunkSinceWake (int numSamples) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        samplesSinceWake += numSamples;
        if (samplesSinceWake < chunkSamples)
            return false;
        samplesSinceWake = 0;
        return true;
    }
    void wokeDisk() noexcept { BRIVEL_ASSERT_AUDIO_THREAD samplesSinceWake = 0; }

    // Audio thread: whether ring k's input is now other than last seen (taken as connected at the
    // start); it is seen so from now on.
    bool connectionChanged (size_t k, bool connectedNow) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        if (connectedNow == (inputConnected[k] != 0))
            return false;
        inputConnected[k] = connectedNow ? 1 : 0;
        return true;
    }

    // A start time learnt from the blocks' arrivals (a device without a clock of its own) settles
    // over the take's first two seconds; the files' headers, which carry it, are written after.
    static constexpr double startSettleSeconds = 2.0;

    // Audio thread, while the take is young: the best estimate yet of the wall-clock time of its
    // first sample (microseconds since 1970), `settled` once it will no longer change.
    void setStartTime (juce::int64 microsSinceEpoch, bool settled) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        startMicros.store (microsSinceEpoch, std::memory_order_relaxed);
        startState.store (settled ? startSettled : startEstimated, std::memory_order_release);
    }
    bool isStartSettled() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return startState.load (std::memory_order_acquire) == startSettled; }

    // Audio thread: the device frame of the take's first sample, from its first block on.
    bool hasBegun() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return firstFrame >= 0; }
    juce::int64 getFirstFrame() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return firstFrame; }
    void begin (juce::int64 frame) noexcept { BRIVEL_ASSERT_AUDIO_THREAD firstFrame = frame; }

    // Audio thread, at the take's first block, before any of its samples reach the rings or its
    // start time is set: the pre-roll goes from history sample `from` up to the block, `taken`
    // samples (fewer than wanted when the history holds less). The disk thread writes it before
    // the rings' audio.
    void setPreRoll (juce::int64 from, juce::int64 taken) noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        preRollFrom = from;
        preRollTaken.store (taken, std::memory_order_relaxed);
        preRollKnown.store (true, std::memory_order_release);
    }

    // Any thread: the samples of pre-roll the take's files begin with (0 before its first block).
    juce::int64 getPreRollTaken() const noexcept { return preRollTaken.load (std::memory_order_relaxed); }

    // Audio thread: the samples the files have been handed, pre-roll included; the timeline
    // events count in these.
    juce::int64 samplesInFiles() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return samplesTaken + getPreRollTaken(); }

    // Audio thread: frames the device skipped, to be written as silence into every file after
    // the audio the rings held when they went missing. False when too many wait (the disk has
    // fallen far behind: the take then overflows).
    bool addGap (juce::int64 length) noexcept;

    // Any thread: the take records nothing more (its rings overflowed, a write failed, its device
    // ended). The audio thread or the disk thread halts it, telling the others; overflow() also
    // says that its rings, or its history, overflowed.
    bool isHalted() const noexcept { return halted.load(); }
    void halt() noexcept { halted.store (true); }
    void overflow() noexcept
    {
        overflowed.store (true);
        halted.store (true);
    }

    // Message thread: the take's notes from now on. Its files get them at their next header
    // rewrite (or as they close), written by the disk thread, the files' only writer while the take
    // runs. False for a take whose files carry no notes (made without Broadcast Wave).
    bool setNotes (const TakeNotes& notes);

    // Set before the take reaches the disk thread, then read only: its files carry notes.
    bool carriesNotes = false;

    // Message thread to the disk thread.
    std::atomic<bool> stopRequested { false };
    std::atomic<juce::uint64> stopEpoch { 0 };

    // Disk thread only: the device's loss has been reported.
    bool deviceLossReported = false;

private:
    // Audio thread only (see the members above that keep them).
    juce::int64 samplesTaken = 0;   // of the timeline: audio and the silence of gaps
    juce::int64 samplesInRings = 0; // audio put into the rings
    int samplesSinceWake = 0;
    std::vector<char> inputConnected;   // per ring, as last seen (taken as connected at the start)
    juce::int64 firstFrame = -1;        // the device frame of the take's first sample (-1 before it)

    // Audio thread or disk thread to the others.
    std::atomic<bool> halted { false };
    std::atomic<bool> overflowed { false };

    // Audio thread to the disk thread.
    enum StartState { startUnknown, startEstimated, startSettled };
    std::atomic<juce::int64> startMicros { 0 };
    std::atomic<int> startState { startUnknown };

    // Message thread, then read by the disk thread up to markersPublished (see mark()).
    std::array<TakeMarker, (size_t) maxTakeMarkers> markers;
    bool keepsMarkers = false;                   // set as it is made: its files keep room for them
    int markersMade = 0;                         // message thread only
    std::atomic<int> markersPublished { 0 };
    int markersInFiles = 0;                      // disk thread only
    std::atomic<juce::int64> samplesReached { 0 };   // audio thread to any

    // Disk thread: writes each file's header once the take's start time has settled (at once for
    // a take without Broadcast Wave), or with the best time known when `evenWithoutStart` (a take
    // ending before then; the time now if it had no sample). False while the files must wait.
    bool beginFiles (bool evenWithoutStart, std::optional<TakeHalt>& halt);

    // Disk thread: notes set since the last call go to the files (to their headers still to be
    // written, before beginFiles).
    void passOnNotes();

    // Disk thread: writes the pre-roll into every file, a chunk into each in turn, once its
    // first block has set it. False when the history had been written over before it was saved
    // (the disk fell far behind): the take then halts as one that overflowed.
    bool writePreRoll (std::optional<TakeHalt>& halt);

    // Message thread: the take's buffers, or nullptr (and the bytes in result.memoryRefused) when
    // the system would not give them.
    static std::unique_ptr<Take> make (int numFiles, int ringSamples, int chunk, bool withPreRoll, TakeStart& result);

    // Disk thread, closing a take whose write failed: cuts every file back to the shortest.
    static void endFilesTogether (ClosedTake& closed);

    // Disk thread: writes `length` samples of silence to every file; the writer that failed, if any.
    const TakeFileWriter* writeSilence (juce::int64 length);

    // Disk thread: a write failed; the halt to report, if the take was still recording.
    std::optional<TakeHalt> failed (const TakeFileWriter& writer);

    struct Gap
    {
        juce::int64 ringPosition = 0;   // the audio in the rings before it
        juce::int64 length = 0;
    };

    static constexpr int gapCapacity = 256;
    std::array<Gap, (size_t) gapCapacity> gaps;
    juce::AbstractFifo gapFifo { gapCapacity };
    juce::int64 samplesDrained = 0;   // disk thread: audio taken out of the rings

    // Audio thread to the disk thread (see setPreRoll); preRollFrom is read only after preRollKnown.
    juce::int64 preRollFrom = 0;
    std::atomic<juce::int64> preRollTaken { 0 };
    std::atomic<bool> preRollKnown { false };
    bool preRollWritten = false;            // disk thread only
    std::vector<float> preRollBuffer;       // disk thread only (made with the take: a chunk, or none without a pre-roll)

    // Disk thread only (made on the message thread before the disk thread sees the take).
    std::vector<std::unique_ptr<TakeFileWriter>> writers;
    std::vector<juce::String> descriptions;   // per file, for its bext chunk; empty without one
    std::vector<IxmlFields> tracks;           // per file, its iXML chunk's fields; empty without bext

    // Message thread to the disk thread: notes set and not yet passed on.
    std::mutex notesLock;
    std::optional<TakeNotes> notesWaiting;
    std::atomic<bool> notesChanged { false };
    double sampleRate = 0.0;
    bool filesBegun = false;
    std::vector<int> scratch;
    std::vector<float> silence;
    bool writeFailed = false;
    juce::String failureReason;

    JUCE_DECLARE_NON_COPYABLE (Take)
};
}
