#pragma once

#include <juce_core/juce_core.h>
#include <vector>

#include "engine/TakeNotes.h"
#include "util/AudioBytes.h"

namespace engine
{
// What a caller of the engine hands in and gets back about a take. Plain values: any thread.

// The bit depths a take's files can have (16 and 24-bit PCM, 32-bit IEEE float), the same for
// every front end, and the one they take when none is chosen.
inline constexpr int takeBitDepths[] = { 16, 24, 32 };
inline constexpr int defaultTakeBits = 24;

constexpr bool isTakeBitDepth (int bits) noexcept
{
    for (const int depth : takeBitDepths)
        if (depth == bits)
            return true;
    return false;
}

// What a take records: one mono WAV file per channel, folder/prefix/prefixNN.wav, or for a
// numbered take folder/prefix-NNN/prefix-NNN_NN.wav (engine/TakeNaming.h).
struct TakeDescription
{
    juce::File folder;              // the destination folder
    juce::String prefix;            // the take's sub-folder and the files' name stem; empty means defaultTakePrefix
    int takeNumber = 0;             // 0: the take has no number
    std::vector<int> channels;      // 0-based input channels, in ascending order
    std::vector<juce::String> trackNames;   // by 0-based input channel (as `channels`), may be shorter
                                            // than the inputs; a named channel's files carry its name
                                            // in an iXML chunk; empty: no name
    double sampleRate = 48000.0;
    int bitsPerSample = 24;         // 16, 24 or 32 (IEEE float)
    juce::int64 lengthSamples = 0;  // the take ends by itself after this many samples (its own: a
                                    // pre-roll comes before them); 0: at stop()

    // Broadcast Wave: each file gets a bext chunk with the take's start time (from the device's
    // clock, at its first sample) and a description naming the device and the input.
    bool broadcastWave = false;

    // Markers: every file keeps a room of fixed size for the cue points placed during the take
    // (Recorder::mark), last before its audio. Without it the files hold no such room, and a
    // marker is refused.
    bool markers = false;

    // Its scene, note and circle, which Broadcast Wave files carry (and which can be changed
    // during the take: Recorder::setTakeNotes, and after it: engine/IxmlRegion.h).
    TakeNotes notes;

    juce::String folderName() const;          // the prefix, or defaultTakePrefix; with the take's number when it has one
    juce::File takeFolder() const;
    juce::File fileFor (int channel) const;
    juce::String trackNameFor (int channel) const;   // empty when it has none

    // The bytes of sample data the take's files gain each second, all together.
    juce::int64 bytesPerSecond() const noexcept { return audioBytesPerSecond (sampleRate, bitsPerSample, (int) channels.size()); }
};

// What start() did.
struct TakeStart
{
    bool started = false;
    juce::uint64 number = 0;          // the take's own number (see Recorder::start); 0 when none started
    bool folderFailed = false;        // unsafe prefix, or the take folder could not be created
    juce::Array<juce::File> made;     // the files being recorded
    juce::Array<juce::File> failed;   // files that could not be made (their channels are not recorded)
    juce::StringArray whyFailed;      // for each of `failed`: the system's reason, or "" when none was told
    juce::int64 memoryRefused = 0;    // the bytes the take's buffers needed and the system would not
                                      // give: the take did not start, and no file was touched (but
                                      // when some could not be made: those made are left empty)
};

// Where a take's audio came from, for the files' descriptions (Broadcast Wave): the device and
// the name of each of its inputs.
struct TakeSource
{
    juce::String device;              // "JACK - tone"
    juce::StringArray inputNames;     // per input channel, e.g. the JACK port "out_3"

    // "JACK - tone, input 3 (out_3)"; channel is 0-based.
    juce::String describe (int channel) const;
};

// What a marker asked for during a take became (Recorder::mark).
struct TakeMark
{
    enum class Outcome
    {
        placed,
        noTake,         // no take was running
        full,           // the take holds the most markers it can (maxTakeMarkers)
        labelRefused,   // its label is too long or holds a control character
        pastCuePoints,  // the take is past the 2^32 samples a cue point can give
        noRoom          // the take's files keep no room for markers (TakeDescription::markers)
    };

    Outcome outcome = Outcome::noTake;
    juce::uint64 take = 0;    // the take's number
    int ordinal = 0;          // 1, 2, ...: its place among the take's markers
    juce::int64 sample = 0;   // its sample in the take's files, pre-roll counted
    juce::String label;
    juce::String refusal;     // why it was not placed, when it was not

    bool placed() const noexcept { return outcome == Outcome::placed; }
};

// A running take that stopped recording by itself. It still holds its files: call stop().
struct TakeHalt
{
    enum class Cause
    {
        overflow,      // the disk fell behind by more than the rings hold
        writeFailed,   // the system refused a write (disk full, read-only, removed, I/O error)
        deviceLost     // the device stopped delivering blocks (its server died, it was unplugged)
    };

    Cause cause = Cause::overflow;
    juce::uint64 take = 0;    // the number of the take that halted
    int numFiles = 0;
    juce::File file;          // writeFailed: the file whose write failed
    juce::String reason;      // writeFailed: the system's reason, e.g. "No space left on device"
};

// Something that happened to a running take's timeline, at a sample of the take (counted from its
// first, the same in every file).
struct TimelineEvent
{
    enum class Kind
    {
        inputDisconnected,   // the input lost its connection: its file records silence from here
        inputReconnected,    // it has one again
        gap,                 // the device skipped `length` frames: that much silence is in every file
        xrun,                // the device reported `length` xruns
        discontinuity,       // the device's frame clock jumped by `length` frames (backwards, or further
                             // than any gap can be: see Recorder::maxGapSeconds); the take goes on from
                             // the new clock with no silence for it
        stall,               // the device has delivered no block for `length` ms (see
                             // DeviceWatch::defaultStallMs); the take waits for it
        resumed,             // blocks come again after a stall that lasted `length` ms
        startFromArrivals,   // a device that tells its blocks' times could not for the take's first:
                             // the start is learnt from when the blocks arrive, as for devices
                             // without a clock (about a period later than the capture)
        preRollShort         // the device had delivered less than the pre-roll since it started (or
                             // since its clock last broke off): the take begins with only `length`
                             // samples before its start, from the first the device delivered after
    };

    Kind kind = Kind::gap;
    juce::int64 sample = 0;
    int input = -1;            // 0-based; the inputs' events only
    juce::int64 length = 0;
    juce::uint64 take = 0;     // the number of the take it happened to
};

// The device the engine runs on has ended for good (its sound server went away). A take that was
// running is halted as well (TakeHalt::Cause::deviceLost).
struct DeviceEnded
{
};

// A stopped take whose files are all closed, each with its final header. A stop() with no take
// running gives one with no files and take 0.
struct ClosedTake
{
    struct File
    {
        juce::File file;
        juce::int64 samples = 0;   // the samples written to it
        bool cutShort = false;     // audio of the take did not reach it (a failed write)
        juce::String reason;
    };

    juce::uint64 take = 0;     // the number of the take
    std::vector<File> files;
};
}
