/*
 * Reads WAV files with explicit bounds on what their headers claim. ForeignFileStream opens a
 * regular file and gives positioned reads that can be refused after a deadline. readWavLayout
 * walks the chunks once, noting places and sizes, and that layout then guides readBextFields and
 * WavFileReader, which do not search the file again. openWavFile joins the steps in that order:
 * stream, layout, then a reader that owns the stream.
 */
#include "engine/WavChunks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/ThreadRole.h"

namespace engine
{
namespace
{
    // Packs four characters with the first one lowest, so the result equals le32 of the same bytes
    // in a file: "RIFF" gives 0x46464952. The casts through uint8 stop a negative char from
    // spreading its sign over the other bytes.
    constexpr juce::uint32 chunkId (const char (&id)[5])
    {
        return (juce::uint32) (juce::uint8) id[0] | (juce::uint32) (juce::uint8) id[1] << 8
               | (juce::uint32) (juce::uint8) id[2] << 16 | (juce::uint32) (juce::uint8) id[3] << 24;
    }

    // The bext chunk's fixed part: description 256, originator 32, its reference 32, date 10,
    // time 8, time reference 8, version 2, UMID 64, loudness 10, reserved 180.
    constexpr int bextFixedBytes = 602;

    juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
    juce::uint64 le64 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt64 (p); }

    // Reads exactly `n` bytes at `at`.
    bool readAt (juce::InputStream& in, juce::int64 at, void* into, int n)
    {
        return in.setPosition (at) && in.read (into, n) == n;
    }

    // Space counts as printable because ids are padded with it, as in "fmt ". Zero bytes, as in
    // silent audio, do not pass.
    bool printableId (juce::uint32 id)
    {
        for (int i = 0; i < 4; ++i)
            if (const auto c = (id >> (8 * i)) & 0xff; c < 0x20 || c > 0x7e)
                return false;
        return true;
    }

    // For messages only: unprintable bytes show as question marks, so the text keeps its four
    // characters.
    juce::String idText (juce::uint32 id)
    {
        juce::String text;
        for (int i = 0; i < 4; ++i)
        {
            const auto c = (char) ((id >> (8 * i)) & 0xff);
            text << (c >= ' ' && c <= '~' ? juce::String::charToString (c) : juce::String ("?"));
        }
        return text;
    }

    // A fixed-width text field of the bext chunk: up to its first zero byte, as UTF-8 where it is,
    // else byte for byte (the field is meant to be ASCII).
    juce::String fieldText (const juce::uint8* bytes, size_t size)
    {
        const auto* start = reinterpret_cast<const char*> (bytes);
        // A field filled to its full width has no zero byte; find then returns the end and the
        // length is the whole width.
        const auto length = (size_t) (std::find (start, start + size, '\0') - start);
        if (juce::CharPointer_UTF8::isValidString (start, (int) length))
            return juce::String::fromUTF8 (start, (int) length);

        juce::String text;
        // Each byte becomes the character of the same number, so 0xe9 gives é.
        for (size_t i = 0; i < length; ++i)
            text << juce::String::charToString ((juce::juce_wchar) bytes[i]);
        return text;
    }
}

std::unique_ptr<ForeignFileStream> ForeignFileStream::open (const juce::File& file, juce::String& problem)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // Non-blocking: opening a FIFO for reading would wait for a writer. The descriptor is checked,
    // not the path, so what is read is what was checked.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        problem = "it can't be opened (" + juce::String (std::strerror (errno)) + ")";
        return nullptr;
    }

    struct stat info {};
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        problem = S_ISDIR (info.st_mode) ? "it is a folder" : "it is not a regular file";
        return nullptr;
    }

    // The length is taken once, here. The stream reports the same total for its whole life even if
    // the file is still growing, so a layout is worked out against one fixed end.
    return std::unique_ptr<ForeignFileStream> (new ForeignFileStream (fd, (juce::int64) info.st_size));
}

// Takes over the descriptor, which the destructor closes.
ForeignFileStream::ForeignFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}

ForeignFileStream::~ForeignFileStream()
{
    ::close (fd);
}

// A new deadline also clears the late mark, so timedOut must be asked before the next one is set.
void ForeignFileStream::setDeadline (Clock::time_point when)
{
    deadline = when;
    lateRead = false;
}

bool ForeignFileStream::timedOut() const
{
    return lateRead;
}

juce::int64 ForeignFileStream::getTotalLength()
{
    return length;
}

bool ForeignFileStream::isExhausted()
{
    return position >= length;
}

// Returns the bytes it got, which may be fewer than asked for: at the end of the file, on an error
// or past the deadline. The position moves by that count alone.
int ForeignFileStream::read (void* destination, int numBytes)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (numBytes <= 0 || position >= length)
        return 0;

    // Looked at once per call, before the disk is touched, so a read under way is not cut off. The
    // late mark stays until setDeadline, however many reads follow.
    if (deadline && Clock::now() > *deadline)
    {
        lateRead = true;
        return 0;
    }

    auto* into = static_cast<char*> (destination);
    int got = 0;
    while (got < numBytes)
    {
        // pread may deliver less than asked, so the loop goes on from what it has. An interrupted
        // call is repeated; an end or an error leaves the part already read.
        const auto n = ::pread (fd, into + got, (size_t) (numBytes - got), (off_t) (position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int) n;
    }
    position += got;
    return got;
}

juce::int64 ForeignFileStream::getPosition()
{
    return position;
}

bool ForeignFileStream::setPosition (juce::int64 newPosition)
{
    // The end itself is a valid position, where reads give 0. A refused position leaves the old
    // one in place.
    if (newPosition < 0 || newPosition > length)
        return false;
    position = newPosition;
    return true;
}

// A sample here is one frame across all channels. The test avoids a division by zero when no
// format has been read.
juce::int64 WavLayout::lengthSamples() const
{
    return bytesPerFrame() > 0 ? audioBytes / bytesPerFrame() : 0;
}

juce::int64 WavLayout::claimedSamples() const
{
    return bytesPerFrame() > 0 ? claimedAudioBytes / bytesPerFrame() : 0;
}

// Moves from chunk to chunk by their sizes, reading the bodies of ds64 and fmt and the type of a
// LIST; other chunks are noted by place. On failure the layout comes back with `problem` set and
// whatever figures were already filled.
WavLayout readWavLayout (juce::InputStream& in)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    WavLayout layout;
    const auto length = in.getTotalLength();
    const auto failed = [&layout, &in] (const juce::String& why)
    {
        // A read refused by the deadline would otherwise be reported as a damaged file. Other
        // kinds of stream give null here and keep the given reason.
        const auto* foreign = dynamic_cast<ForeignFileStream*> (&in);
        layout.problem = foreign != nullptr && foreign->timedOut() ? juce::String ("its header could not be read in time") : why;
        return layout;
    };

    juce::uint8 head[12];
    if (! readAt (in, 0, head, 12))
        return failed ("it is too short for a WAV file");

    layout.fileBytes = length;
    layout.claimedRiffBytes = le32 (head + 4);
    const auto form = le32 (head);
    layout.rf64 = form == chunkId ("RF64") || form == chunkId ("BW64");
    if ((form != chunkId ("RIFF") && ! layout.rf64) || le32 (head + 8) != chunkId ("WAVE"))
        return failed ("it is not a WAV file");

    std::optional<juce::int64> ds64DataBytes;
    bool haveFormat = false, haveData = false;
    juce::int64 at = 12;

    for (int count = 0; at + 8 <= length; ++count)
    {
        // Each step moves at least 8 bytes, so the walk would end anyway; the limit bounds how
        // many reads a large file of tiny chunks can cost.
        if (count == maxWavChunks)
            return failed ("it has more chunks than a WAV file has");

        juce::uint8 chunk[8];
        if (! readAt (in, at, chunk, 8))
            return failed ("its chunk at byte " + juce::String (at) + " could not be read");

        const auto id = le32 (chunk);
        const auto body = at + 8;

        // After the audio, bytes that are no chunk's id are audio the header has not counted yet
        // (a recorder stopped between two rewrites of its header): the walk ends there.
        if (haveData && ! printableId (id))
        {
            // With a data size of 0 in the header and 4000 bytes of audio behind it, the walk
            // lands on the first audio byte, and all 4000 are counted here if it looks like no id.
            layout.uncountedBytes = length - at;
            break;
        }
        // Held in 64 bits, so a size near 4 GB neither turns negative nor overflows when added to
        // a position.
        juce::int64 size = le32 (chunk + 4);
        const auto left = length - body;

        if (id == chunkId ("data"))
        {
            // In RF64 an all-ones size means that the real one is in the ds64 chunk. Another value
            // is taken as it stands.
            if (layout.rf64 && ds64DataBytes && le32 (chunk + 4) == 0xffffffff)
                size = *ds64DataBytes;
            // The first data chunk is the audio; a later one is only stepped over. If it claims
            // 1000 bytes and 600 are left, claimedAudioBytes is 1000 and audioBytes 600.
            if (! haveData)
            {
                haveData = true;
                layout.audioAt = body;
                layout.claimedAudioBytes = size;
                layout.audioBytes = juce::jmin (size, left);
            }
        }
        else if (size > left)
        {
            // A chunk cut off before the audio leaves a header that can't be trusted; after the
            // audio (a copy cut short in its labels), the audio is whole and the rest is not read.
            if (! haveData)
                return failed ("it is cut off in its header (its '" + idText (id) + "' chunk runs past the end)");
            layout.uncountedBytes = length - at;   // audio that happened to begin like a chunk's id, or a chunk cut off
            break;
        }
        else if (id == chunkId ("ds64") && layout.rf64 && at == 12)
        {
            // Taken only as the first chunk, so its sizes are known before the data chunk needs
            // them. The RIFF size comes first, then the data size, 8 bytes each.
            juce::uint8 ds64[16];
            if (size < 16 || ! readAt (in, body, ds64, 16))
                return failed ("its ds64 chunk is too short");
            const auto clamped = [] (juce::uint64 bytes)
            {
                // A value above the signed maximum would become negative in the cast, and a
                // negative size would pass the comparisons with the bytes left.
                return bytes > (juce::uint64) std::numeric_limits<juce::int64>::max() ? std::numeric_limits<juce::int64>::max()
                                                                                      : (juce::int64) bytes;
            };
            layout.claimedRiffBytes = clamped (le64 (ds64));
            ds64DataBytes = clamped (le64 (ds64 + 8));
            layout.ds64 = WavChunkPlace { body, size };
        }
        else if (id == chunkId ("fmt ") && ! haveFormat)
        {
            juce::uint8 fmt[40] {};
            // A chunk may be 16 bytes or longer. At most 40 are read, and the rest of the buffer
            // stays zero.
            const int n = (int) juce::jmin (size, (juce::int64) sizeof (fmt));
            if (size < 16 || ! readAt (in, body, fmt, n))
                return failed ("its format chunk is too short");

            auto tag = le16 (fmt);
            // The sub-format begins at byte 24, so 26 bytes must have been read to hold its first
            // two.
            if (tag == wavExtensibleFormat && n >= 26)
                tag = le16 (fmt + 24);   // the sub-format's first two bytes
            layout.numChannels = le16 (fmt + 2);
            layout.sampleRate = (double) le32 (fmt + 4);
            layout.bitsPerSample = le16 (fmt + 14);
            layout.floatingPoint = tag == wavFloatFormat;
            layout.format = WavChunkPlace { body, size };
            haveFormat = true;

            // These are the widths readSamples can convert, and its default branch relies on what
            // is left being 32 bits. A new format needs a change in both places.
            const bool known = (tag == wavPcmFormat && (layout.bitsPerSample == 8 || layout.bitsPerSample == 16
                                                     || layout.bitsPerSample == 24 || layout.bitsPerSample == 32))
                               || (tag == wavFloatFormat && layout.bitsPerSample == 32);
            if (! known)
                return failed ("its audio is in a format this program does not read (format " + juce::String (tag) + ", "
                               + juce::String (layout.bitsPerSample) + " bits)");
            // With the widths above, this keeps the frame size above zero, which the division at
            // the end needs.
            if (layout.numChannels < 1 || layout.sampleRate < 1.0)
                return failed ("its format chunk gives no channels or no rate");
        }
        else if (id == chunkId ("bext") && ! layout.bext)
        {
            layout.bext = WavChunkPlace { body, size };
        }
        else if (id == chunkId ("iXML") && ! layout.ixml && ! haveData)
        {
            // Counts only before the audio, unlike the bext, cue and label chunks, which are also
            // taken after it. The first one wins.
            layout.ixml = WavChunkPlace { body, size };
        }
        else if (id == chunkId ("JUNK") && ! haveData)
        {
            // Overwritten each time, so the last one ahead of the audio remains.
            layout.lastJunk = WavChunkPlace { body, size };
        }
        else if (id == chunkId ("cue ") && ! layout.cue)
        {
            layout.cue = WavChunkPlace { body, size };
        }
        else if (id == chunkId ("LIST") && ! layout.labels && size >= 4)
        {
            juce::uint8 type[4];
            // A LIST of another type is passed over without a trace, so a later one with labels
            // can still be found.
            if (readAt (in, body, type, 4) && le32 (type) == chunkId ("adtl"))
                layout.labels = WavChunkPlace { body, size };
        }

        // Leaving here also avoids the sum below, which could overflow with a ds64 size near the
        // 64-bit maximum.
        if (size > left)
            break;   // the audio runs to the end of the file
        // Chunks start at even distances: a body of 5 bytes is followed by a padding byte, so the
        // next chunk is 14 bytes on.
        at = body + size + (size & 1);
    }

    // One to seven bytes, too few for a chunk's head. The breaks above leave at least 8 bytes
    // ahead of `at`, so their count is not overwritten.
    if (haveData && at < length && at + 8 > length)
        layout.uncountedBytes = length - at;   // a few bytes after the last chunk: no chunk's

    if (! haveFormat)
        return failed ("it has no format chunk");
    if (! haveData)
        return failed ("it has no audio (no data chunk)");

    const auto frame = (juce::int64) layout.bytesPerFrame();
    // Drops a frame cut off at the end: 605 bytes in frames of 6 become 600. The claimed size
    // stays as the header gave it.
    layout.audioBytes -= layout.audioBytes % frame;
    return layout;
}

juce::StringPairArray readBextFields (juce::InputStream& in, const WavLayout& layout)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::StringPairArray fields;
    // All fields or none: a chunk shorter than the fixed part gives an empty array, as a failed
    // read does below.
    if (! layout.bext || layout.bext->size < bextFixedBytes)
        return fields;

    // The history's length comes from the file, so the cap bounds the memory and the reading it
    // can cause.
    const auto historyBytes = (int) juce::jmin (layout.bext->size - bextFixedBytes, (juce::int64) maxCodingHistoryBytes);
    juce::HeapBlock<juce::uint8> bytes ((size_t) (bextFixedBytes + historyBytes));
    if (! readAt (in, layout.bext->at, bytes.get(), bextFixedBytes + historyBytes))
        return fields;

    const auto* b = bytes.get();
    fields.set (juce::WavAudioFormat::bwavDescription, fieldText (b, 256));
    fields.set (juce::WavAudioFormat::bwavOriginator, fieldText (b + 256, 32));
    fields.set (juce::WavAudioFormat::bwavOriginatorRef, fieldText (b + 288, 32));
    fields.set (juce::WavAudioFormat::bwavOriginationDate, fieldText (b + 320, 10));
    fields.set (juce::WavAudioFormat::bwavOriginationTime, fieldText (b + 330, 8));
    // Two 32-bit halves, the low one first: 1 and 1 make 4294967297.
    const auto reference = (juce::int64) ((juce::uint64) le32 (b + 338) | (juce::uint64) le32 (b + 342) << 32);
    fields.set (juce::WavAudioFormat::bwavTimeReference, juce::String (reference));
    fields.set (juce::WavAudioFormat::bwavCodingHistory, fieldText (b + bextFixedBytes, (size_t) historyBytes));
    return fields;
}

// The base class takes over the released stream and deletes it. The bext chunk is read here, so
// construction touches the disk. The length is what the file holds, not what it claims.
WavFileReader::WavFileReader (std::unique_ptr<juce::InputStream> file, const WavLayout& wav)
    : juce::AudioFormatReader (file.release(), "WAV file"), layout (wav)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = (unsigned int) layout.bitsPerSample;
    numChannels = (unsigned int) layout.numChannels;
    lengthInSamples = layout.lengthSamples();
    usesFloatingPointData = layout.floatingPoint;
    metadataValues = readBextFields (source(), layout);
}

juce::InputStream& WavFileReader::source()
{
    return *input;
}

bool WavFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    // The call above fills the part beyond the audio with silence and shortens numSamples to
    // match, so nothing left to read counts as success.
    if (numSamples <= 0)
        return true;

    const int frame = layout.bytesPerFrame();
    constexpr int blockBytes = 1 << 16;
    // Whole frames only: with 6-byte frames a block takes 10922 of them, 65532 bytes. A frame
    // larger than a block still gives one.
    const int framesPerBlock = juce::jmax (1, blockBytes / frame);
    // Allocated on the first read and reused. The buffer and the stream's position belong to the
    // reader, so two threads must not read through it at once.
    if (block == nullptr)
        block.malloc ((size_t) framesPerBlock * (size_t) frame);

    if (! source().setPosition (layout.audioAt + startSampleInFile * frame))
        return false;

    while (numSamples > 0)
    {
        const int n = juce::jmin (framesPerBlock, numSamples);
        // A short read fails the whole call, though earlier blocks are already in the destination.
        if (source().read (block.get(), n * frame) != n * frame)
            return false;

        using namespace juce;
        const auto channels = (int) numChannels;
        // Integer samples are scaled to the full 32-bit range, so 16-bit 0x1234 arrives as
        // 0x12340000. Eight-bit WAV samples are unsigned, hence UInt8.
        switch (layout.bitsPerSample)
        {
            case 8:  ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>::read (destChannels, startOffsetInDestBuffer, numDestChannels, block.get(), channels, n); break;
            case 16: ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>::read (destChannels, startOffsetInDestBuffer, numDestChannels, block.get(), channels, n); break;
            case 24: ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>::read (destChannels, startOffsetInDestBuffer, numDestChannels, block.get(), channels, n); break;
            default:
                // Float samples are stored as float bits in the int buffers; usesFloatingPointData
                // tells the caller to read them so.
                if (layout.floatingPoint)
                    ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>::read (destChannels, startOffsetInDestBuffer, numDestChannels, block.get(), channels, n);
                else
                    ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::read (destChannels, startOffsetInDestBuffer, numDestChannels, block.get(), channels, n);
                break;
        }
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }
    return true;
}

std::unique_ptr<WavFileReader> openWavFile (const juce::File& file, juce::String& problem)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    auto stream = ForeignFileStream::open (file, problem);
    if (stream == nullptr)
        return nullptr;

    // Read without a deadline, as none has been set on this stream. If the layout is no good,
    // `stream` closes the file on return.
    const auto layout = readWavLayout (*stream);
    if (! layout.readable())
    {
        problem = layout.problem;
        return nullptr;
    }
    return std::make_unique<WavFileReader> (std::move (stream), layout);
}
}
