#pragma once

#include <chrono>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <optional>

namespace engine
{
// Reading WAV files (RIFF and RF64) that the program may not have written: a take folder can hold
// a file cut off by an interrupted copy, a sparse file whose header claims terabytes, a FIFO or a
// device named like a take file. Every read here is bounded: a file is opened once and only if it
// is a regular file, the chunks are walked at most maxWavChunks deep reading 8 bytes each, a
// chunk's body is read only where it is small (fmt, ds64, bext up to its coding history's
// limit), a header claiming more audio than the file holds is read as what it holds, and the
// reads of one file stop at a deadline. The framework's WAV reader is not used for such files:
// its walk of the chunks after the audio loops on a list chunk cut short and allocates the size
// a cue or label chunk claims. A take's own file left by a failure (engine/TakeFileRepair.h) is
// read through it too: it is the one walk of a WAV file's chunks in the program.
// Plain file work: any thread but the audio thread.

// The fmt chunk's format tags: integer PCM, IEEE float, and the extensible form (whose sub-format
// GUID begins with one of the other two).
inline constexpr juce::uint16 wavPcmFormat = 1;
inline constexpr juce::uint16 wavFloatFormat = 3;
inline constexpr juce::uint16 wavExtensibleFormat = 0xfffe;

// No WAV file has more chunks than this; a walk stops at it.
inline constexpr int maxWavChunks = 4096;

// A bext chunk's coding history past this many bytes is not read.
inline constexpr int maxCodingHistoryBytes = 64 * 1024;

// A regular file opened once for reading. Reads past the deadline fail.
class ForeignFileStream final : public juce::InputStream
{
public:
    using Clock = std::chrono::steady_clock;

    // Opens `file` without waiting on it: anything but a regular file (a FIFO, a device, a
    // folder) is refused, with the reason in `problem`.
    static std::unique_ptr<ForeignFileStream> open (const juce::File& file, juce::String& problem);

    ~ForeignFileStream() override;

    // Reads after `deadline` fail (and timedOut() tells so); none is set at first.
    void setDeadline (Clock::time_point deadline);
    bool timedOut() const;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int numBytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    ForeignFileStream (int descriptor, juce::int64 length);

    int fd = -1;
    juce::int64 length = 0;
    juce::int64 position = 0;
    std::optional<Clock::time_point> deadline;
    bool lateRead = false;
};

// Where a chunk's body lies in its file.
struct WavChunkPlace
{
    juce::int64 at = 0;     // its first byte (after the id and size)
    juce::int64 size = 0;   // its size as the chunk says (its body may be cut off)
};

// A WAV file's layout as its chunks tell it, bounded by what the file holds. `problem` says why
// it is not a WAV file that can be read (and the other fields are then not to be relied on).
struct WavLayout
{
    juce::String problem;
    bool rf64 = false;
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::int64 audioAt = 0;            // the first byte of the data chunk's audio
    juce::int64 audioBytes = 0;         // the audio the file holds, in whole frames
    juce::int64 claimedAudioBytes = 0;  // the audio the header claims (more than audioBytes when it lies or the file was cut)
    juce::int64 claimedRiffBytes = 0;   // the RIFF size the header gives (an RF64 file's from its ds64 chunk)
    juce::int64 fileBytes = 0;          // the file's length
    juce::int64 uncountedBytes = 0;     // bytes after the audio that no whole chunk holds: audio its header has not
                                        // counted yet (a recording cut off between two rewrites of its header)
    std::optional<WavChunkPlace> ds64;     // an RF64 file's sizes: its first chunk
    std::optional<WavChunkPlace> format;   // the fmt chunk read
    std::optional<WavChunkPlace> bext;
    std::optional<WavChunkPlace> ixml;   // the first before the audio (where a take's files carry it)
    std::optional<WavChunkPlace> cue;    // the first `cue ` chunk, before or after the audio
    std::optional<WavChunkPlace> labels; // the first `LIST` chunk of type `adtl` (its body from the type on)
    std::optional<WavChunkPlace> lastJunk;   // the last JUNK chunk before the audio (a take's marker region ends in one)

    bool readable() const { return problem.isEmpty(); }
    int bytesPerFrame() const { return numChannels * bitsPerSample / 8; }
    juce::int64 lengthSamples() const;
    juce::int64 claimedSamples() const;
};

// Walks the chunks of the WAV file in `in` from its start.
WavLayout readWavLayout (juce::InputStream& in);

// The bext chunk's fields, under the framework's keys (WavAudioFormat::bwavDescription and the
// others), read from at most its fixed part and maxCodingHistoryBytes of coding history; empty
// when the file has none or it is cut short of its fixed part.
juce::StringPairArray readBextFields (juce::InputStream& in, const WavLayout& layout);

// A reader of a file's audio as the layout places it, for the formats the framework's reader
// takes (8, 16, 24 and 32-bit integer, 32-bit float). Its metadata are the bext fields. A read of
// audio the layout places in the file that the file can't give (a disk error, a file cut since it was
// described) fails rather than giving silence; past the audio, as with any reader, it is silence.
class WavFileReader final : public juce::AudioFormatReader
{
public:
    WavFileReader (std::unique_ptr<juce::InputStream> stream, const WavLayout& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const WavLayout& getLayout() const { return layout; }

    // The file, for reading its other chunks (each read places itself: reads of audio do too).
    juce::InputStream& source();

private:
    WavLayout layout;
    juce::HeapBlock<char> block;
};

// Opens a WAV file for reading its audio; nullptr, with the reason in `problem`, when it can't be.
std::unique_ptr<WavFileReader> openWavFile (const juce::File& file, juce::String& problem);
}
