#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

#include "engine/IxmlRegion.h"
#include "engine/TakeFileRepair.h"

namespace engine
{
// The file stream a track file is written through: the framework's, whose sync says whether it
// worked (the framework's flush() does not), and whose writes taken only in part are written on
// so that the system tells why they stopped. A test gives a writer one that fails on demand.
// Used by its writer's thread only.
class TakeFileStream : public juce::FileOutputStream
{
public:
    TakeFileStream (const juce::File& fileToWrite, size_t bufferBytes) : juce::FileOutputStream (fileToWrite, bufferBytes) {}

    // The framework's write, but for one the system took only in part: that sets no error (a full
    // disk, a quota or a file size limit reached within it), so its rest is written again, and
    // out at once. That either goes through, or fails with the system's reason (ENOSPC, EDQUOT,
    // EFBIG), which getStatus() then gives.
    bool write (const void* data, size_t numBytes) override;

    // Writes out the buffer and syncs the file to the disk: the error when that failed (or an
    // earlier write did).
    virtual juce::Result sync()
    {
        flush();
        return getStatus();
    }
};

// Why a write through a file stream failed: the error the stream kept (the system's, of the write
// that failed: "No space left on device", "Disk quota exceeded", "File too large"), or, when it
// kept none (a write-out of its buffer taken only in part, which the framework does not tell),
// a full disk when the volume of `file` has no block left; empty when it is not known.
// The take's writer and align's copies alike. Any thread but the audio thread.
juce::String writeFailureReason (const juce::Result& streamStatus, const juce::File& file);

// One track file of a take: a WAV file (RF64 past 4 GiB) over a file stream, byte for byte the
// file the framework's WAV writer makes from the same float samples (but for chunks of our own
// the framework can't write, the iXML chunk of a channel with a name). One thread at a time uses
// it, never the audio thread: the take's disk thread while it records.
//
// The framework's writer lays out the header (its chunks, the Broadcast Wave metadata); this
// writer keeps that header and sets its sizes itself, and writes the audio in one vectorised pass
// from floats to the file's 16 or 24-bit PCM (engine/PcmConversion.h), rounded exactly as the
// framework's float writer rounds. The framework's own path takes two passes (floats to 32-bit
// integers, then those narrowed), which cost the disk thread several times more than the writes
// themselves. A 32-bit file is IEEE float (format 3, and the float sub-format in its RF64 form):
// its samples are the floats given, bit for bit, never clipped, written as they are.
//
// So that a killed process or a power cut loses only the last moments of a take, it rewrites the
// WAV header every `headerFlushSamples` and also syncs the file to the disk every `syncSamples`.
// The first of each comes early by `offsetSamples`: a take gives each file its own offset, so the
// files of a take do not all rewrite and sync in the same instant.
class TakeFileWriter final
{
public:
    struct Cadence
    {
        int headerFlushSamples = 0;   // 0: never during the take
        int syncSamples = 0;          // 0: never during the take
        int offsetSamples = 0;
    };

    // Makes the writer for a track file and writes its header: nullptr when the file can't be
    // opened or the WAV writer can't be made (then an empty file may remain; `whyNot`, when
    // given, gets the system's reason for a file that could not be opened). With metadata (a
    // start time) the framework's WAV writer adds its chunks (bext). `chunks` are whole chunks of
    // our own (each of an even length, as ixmlChunk() makes them), put in after the framework's
    // and before the audio. Call on any one thread; the writer is then used by one thread at a time.
    static std::unique_ptr<TakeFileWriter> create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                   Cadence cadence, const juce::StringPairArray& metadata = {},
                                                   const juce::MemoryBlock& chunks = {}, juce::String* whyNot = nullptr);

    // Opens the file but leaves its header for begin(), for a take whose start time is known
    // only once its first sample has been taken: nullptr when the file can't be opened (with the
    // system's reason in `whyNot`, when given).
    static std::unique_ptr<TakeFileWriter> open (const juce::File& file, double sampleRate, int bitsPerSample,
                                                 Cadence cadence, juce::String* whyNot = nullptr);

    // Lays out the header with its metadata and chunks (see create()) and writes it (once;
    // create() has done it). False when that failed (the reason is kept, as for a failed write).
    bool begin (const juce::StringPairArray& metadata = {}, const juce::MemoryBlock& chunks = {});
    bool hasBegun() const noexcept { return begun; }

    // Before begin(): the header keeps `region` (whole chunks, of an even length: a take's cue
    // points, engine/CueChunks.h) last before the data chunk, after `chunks`; setMarkerRegion()
    // lays other bytes of the same length there later.
    void reserveMarkerRegion (const juce::MemoryBlock& region);

    // The reserved region's new bytes (as long as reserved): they reach the file at the next
    // header rewrite (or close()). Between rewrites only the region's bytes that changed are
    // written again: a rewrite otherwise leaves the region as it is.
    void setMarkerRegion (const juce::MemoryBlock& region);

    // Completes the header (making it first if begin() never ran), closes the file and checks the header against what the file holds
    // (mending it where the last writes failed). True when the file was whole as written.
    // After a failed write (or a failed header rewrite or sync) the header is made to count every
    // whole sample that reached the file, which getSamplesWritten() then gives.
    bool close();

    // Closes the file if close() has not.
    ~TakeFileWriter();

    // Converts and writes numSamples samples (after begin()); scratch holds at least numSamples ints
    // (a float file's samples need no conversion on a little-endian machine). False once a
    // write has failed (the reason is then kept); nothing more is written after that. Without
    // withCadence the header rewrite and sync due are left to the next write that has it.
    bool write (const float* samples, int numSamples, int* scratch, bool withCadence = true);

    // Writes numSamples samples already in the file's form (little-endian: 2 or 3 bytes of PCM
    // each, or 4 of a float), as write() does after its conversion: a copy of another file's
    // audio, bit for bit.
    bool writePcm (const void* bytes, int numSamples, bool withCadence = true);

    // A file whose header holds an iXML region (engine/IxmlRegion.h) gets `document` in it at its
    // next header rewrite, or as it closes: the new copy written and synced, then the selector,
    // each through this writer (the file's only writer while it is open). False, and nothing
    // changes, when the header has no region or the document does not fit in one.
    bool changeIxml (const juce::String& document);

    bool hasFailed() const noexcept { return failed; }
    const juce::String& getFailureReason() const noexcept { return failureReason; }
    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getSamplesWritten() const noexcept { return samplesWritten; }

    // The header of a closed file made to match the whole frames it holds (engine/TakeFileRepair.h),
    // as a take's closing reaches it.
    static bool matchHeaderToData (const juce::File& file, bool* changed = nullptr, juce::int64 maxFrames = -1,
                                   juce::int64* frames = nullptr)
    {
        return engine::matchHeaderToData (file, changed, maxFrames, frames);
    }

    TakeFileWriter (std::unique_ptr<TakeFileStream> fileStream, double sampleRate, int bitsPerSample, Cadence cadence);

private:
    bool stillWrites() const noexcept { return begun && ! failed && ! closed; }
    class GuardedStream;

    void fail();
    void writeHeader();
    void writeHeaderBytes (const juce::MemoryBlock& bytes);
    void writeIxmlChange();
    juce::String reasonWithoutError() const;

    std::unique_ptr<TakeFileStream> stream;
    std::unique_ptr<GuardedStream> guard;   // everything reaches `stream` through it
    juce::MemoryBlock header;               // as the framework's WAV writer lays it out, with our chunks before
                                            // the data chunk; its sizes are set on each rewrite
    juce::int64 emptyRiffSize = 0;          // the header's RIFF size for no audio
    juce::MemoryBlock markerRegion;         // reserved in the header (empty: none), at markerAt once begun
    juce::int64 markerAt = 0;
    bool markersDirty = false;              // changed since it last reached the file
    std::optional<IxmlRegionPlace> ixmlRegionPlace;   // in the header, when it has one
    std::optional<juce::String> ixmlWaiting;          // the document for the next header rewrite
    bool streamFailed = false;                        // set by the guard: nothing more reaches the file
    juce::String streamError;
    const juce::File file;
    const double sampleRate;
    const int bitsPerSample;
    const Cadence cadence;
    juce::int64 samplesSinceFlush = 0;
    juce::int64 samplesSinceSync = 0;
    juce::int64 samplesWritten = 0;
    juce::int64 samplesOffered = 0;   // written, and those of a write that failed
    juce::String failureReason;
    bool begun = false;
    bool failed = false;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (TakeFileWriter)
};
}
