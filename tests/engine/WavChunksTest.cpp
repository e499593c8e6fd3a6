#include <gtest/gtest.h>

#include <algorithm>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/BroadcastWave.h"
#include "engine/IxmlChunk.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "engine/WavChunks.h"

namespace
{
    struct WavChunksFixture : ::testing::Test
    {
        juce::File root = juce::File::createTempFile ("wav-chunks");

        WavChunksFixture() { root.createDirectory(); }
        ~WavChunksFixture() override { root.deleteRecursively(); }

        juce::File put (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto file = root.getChildFile (name);
            file.deleteFile();
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }
    };

    struct Bytes
    {
        juce::MemoryOutputStream out;

        Bytes& id (const char* four) { out.write (four, 4); return *this; }
        Bytes& u32 (juce::uint32 v) { out.writeInt ((int) v); return *this; }
        Bytes& u16 (int v) { out.writeShort ((short) v); return *this; }
        Bytes& u64 (juce::uint64 v) { out.writeInt64 ((juce::int64) v); return *this; }
        Bytes& raw (const juce::MemoryBlock& b) { out << b; return *this; }
        Bytes& zeros (size_t n) { for (size_t i = 0; i < n; ++i) out.writeByte (0); return *this; }
        Bytes& fmt (int bits = 16, int channels = 1, int tag = 1, juce::uint32 rate = 48000)
        {
            const int block = channels * bits / 8;
            return id ("fmt ").u32 (16).u16 (tag).u16 (channels).u32 (rate).u32 (rate * (juce::uint32) block).u16 (block).u16 (bits);
        }
        juce::MemoryBlock block() const { return out.getMemoryBlock(); }
    };

    // 16-bit samples that differ from one to the next: a frame read from the wrong place shows.
    juce::MemoryBlock ramp16 (int samples)
    {
        Bytes b;
        for (int i = 0; i < samples; ++i)
            b.u16 ((i * 37) % 20000 - 10000);
        return b.block();
    }

    juce::MemoryBlock riff (const juce::MemoryBlock& chunks, juce::uint32 size = 0)
    {
        Bytes b;
        b.id ("RIFF").u32 (size != 0 ? size : (juce::uint32) chunks.getSize() + 4).id ("WAVE").raw (chunks);
        return b.block();
    }

    std::vector<int> samplesOf (const juce::File& file, juce::int64 from, int count)
    {
        const auto reader = engine::openWavReader (file);
        std::vector<int> samples ((size_t) count);
        int* channels[] = { samples.data() };
        if (reader == nullptr || ! reader->read (channels, 1, from, count, true))
            return {};
        return samples;
    }
}

// Files the framework writes, in every format it and the chunk reader share, read alike by both:
// the same figures and every sample the same, in every channel.
TEST_F (WavChunksFixture, ReadsEveryFormatAsTheFrameworksReaderDoes)
{
    struct Case { int bits; int channels; bool floating; };
    const Case cases[] = { { 8, 1, false }, { 16, 1, false }, { 24, 1, false }, { 32, 1, false }, { 32, 1, true },
                           { 16, 2, false }, { 24, 3, false }, { 32, 2, true } };
    constexpr int frames = 70000;   // more than one of the reader's blocks

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + " bits, " + juce::String (c.channels) + " channels" + (c.floating ? ", float" : ""));
        const auto file = root.getChildFile ("f" + juce::String (c.bits) + "-" + juce::String (c.channels) + (c.floating ? "f" : "") + ".wav");
        {
            juce::AudioBuffer<float> audio (c.channels, frames);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (ch, i, (float) std::sin (0.001 * i * (ch + 1)) * 0.9f);
            juce::WavAudioFormat wav;
            auto stream = file.createOutputStream();
            juce::StringPairArray metadata;
            if (c.floating)
                metadata.set ("floatingPoint", "1");
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, (unsigned int) c.channels, c.bits,
                                                                                  engine::broadcastWaveMetadata ("d", 1797379200000000, 44100.0), 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> theirs (wav.createReaderFor (file.createInputStream().release(), true));
        const auto ours = engine::openWavReader (file);
        ASSERT_NE (theirs, nullptr);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (ours->numChannels, theirs->numChannels);
        EXPECT_EQ (ours->bitsPerSample, theirs->bitsPerSample);
        EXPECT_EQ (ours->usesFloatingPointData, theirs->usesFloatingPointData);
        EXPECT_EQ (ours->sampleRate, theirs->sampleRate);
        EXPECT_EQ (ours->lengthInSamples, frames);
        EXPECT_EQ (ours->metadataValues[juce::WavAudioFormat::bwavTimeReference],
                   theirs->metadataValues[juce::WavAudioFormat::bwavTimeReference]);
        EXPECT_EQ (ours->metadataValues[juce::WavAudioFormat::bwavOriginationDate], "2026-12-16");

        juce::AudioBuffer<int> a (c.channels, frames), b (c.channels, frames);
        // From an odd place, past the first block: a frame misplaced at a block's seam shows.
        ASSERT_TRUE (ours->read (a.getArrayOfWritePointers(), c.channels, 3, frames - 3, false));
        ASSERT_TRUE (theirs->read (b.getArrayOfWritePointers(), c.channels, 3, frames - 3, false));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) (frames - 3) * sizeof (int)), 0) << ch;
    }
}

// A take's file cut off at every byte: each is read at once, either as the audio it still holds
// (every sample as written) or as unreadable with the reason; none is read as more.
TEST_F (WavChunksFixture, AFileCutAnywhereIsReadAsWhatItHoldsOrSaysWhyNot)
{
    const auto whole = root.getChildFile ("Whole01.wav");
    constexpr int frames = 300;
    {
        juce::StringPairArray bext = engine::broadcastWaveMetadata ("take", 1797379200000000, 48000.0);
        auto writer = engine::TakeFileWriter::create (whole, 48000.0, 16, {}, bext, engine::ixmlChunk ({ "Band", "Kick", 3, 3600 }));
        ASSERT_NE (writer, nullptr);
        std::vector<float> audio (frames);
        for (int i = 0; i < frames; ++i)
            audio[(size_t) i] = (float) ((i * 37) % 200 - 100) / 128.0f;
        std::vector<int> scratch (frames);
        ASSERT_TRUE (writer->write (audio.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
    }
    // Labels after the audio, as editors add them.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    bytes.append (Bytes().id ("LIST").u32 (20).id ("adtl").id ("labl").u32 (8).u32 (1).id ("Vox\0").block().getData(), 28);
    const auto wholeSamples = [&] { put ("Labelled01.wav", bytes); return samplesOf (root.getChildFile ("Labelled01.wav"), 0, frames); }();
    ASSERT_EQ ((int) wholeSamples.size(), frames);
    const auto audioAt = (size_t) (bytes.getSize() - 28 - (size_t) frames * 2);

    int unreadable = 0, partial = 0;
    for (size_t cut = 0; cut < bytes.getSize(); ++cut)
    {
        SCOPED_TRACE ("cut at " + juce::String ((int) cut));
        const auto file = put ("Cut01.wav", juce::MemoryBlock (bytes.getData(), cut));
        const auto read = engine::readTakeFile (file);
        if (! read.readable)
        {
            ++unreadable;
            EXPECT_TRUE (read.problem.isNotEmpty());
            EXPECT_LT (cut, audioAt);
            continue;
        }
        EXPECT_GE (cut, audioAt);
        const auto held = (juce::int64) juce::jmin ((size_t) frames, (cut - audioAt) / 2);
        EXPECT_EQ (read.lengthSamples, held);
        EXPECT_EQ (read.claimedSamples, frames);
        EXPECT_EQ (read.trackName, "Kick");
        EXPECT_EQ (read.utcOffsetSeconds, 3600);
        EXPECT_TRUE (read.hasStart);
        if (held > 0)
        {
            ++partial;
            const auto samples = samplesOf (file, 0, (int) held);
            ASSERT_EQ ((juce::int64) samples.size(), held);
            EXPECT_TRUE (std::equal (samples.begin(), samples.end(), wholeSamples.begin()));
        }
    }
    EXPECT_GT (unreadable, 0);
    EXPECT_GT (partial, frames / 2);
}

// Headers that claim what the file does not hold, and layouts other recorders write: what is read
// is what the file holds, and where the chunks are.
TEST_F (WavChunksFixture, HeadersThatLieAreReadAsWhatTheFileHolds)
{
    const auto audio = ramp16 (2400);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 held, claimed;
        const char* trackName;
    };
    const auto ixml = engine::ixmlChunk ({ "Band", "Snare", 2 });
    const Case cases[] = {
        { "a data chunk claiming 0xFFFFFFFF bytes", riff (Bytes().fmt().id ("data").u32 (0xffffffff).raw (audio).block(), 0xffffffff),
          2400, 0xffffffffLL / 2, "" },
        { "a ds64 chunk claiming 2^63 bytes",
          [&] { Bytes b; b.id ("RF64").u32 (0xffffffff).id ("WAVE").id ("ds64").u32 (28).u64 (1ULL << 62).u64 (1ULL << 63).u64 (0).u32 (0);
                b.fmt().id ("data").u32 (0xffffffff).raw (audio); return b.block(); }(),
          2400, std::numeric_limits<juce::int64>::max() / 2, "" },
        { "a data chunk claiming less than it holds", riff (Bytes().fmt().id ("data").u32 (2000).raw (audio).block()), 1000, 1000, "" },
        { "an empty data chunk after an odd chunk's pad byte",
          riff (Bytes().fmt().id ("note").u32 (3).raw (juce::MemoryBlock ("abc\0", 4)).id ("data").u32 (0).block()), 0, 0, "" },
        { "an odd chunk padded before the iXML and the audio",
          riff (Bytes().fmt().id ("note").u32 (3).raw (juce::MemoryBlock ("abc\0", 4)).raw (ixml).id ("data").u32 (4800).raw (audio).block()),
          2400, 2400, "Snare" },
        { "an extensible format chunk", riff (Bytes().id ("fmt ").u32 (40).u16 (0xfffe).u16 (1).u32 (48000).u32 (96000).u16 (2).u16 (16)
                                             .u16 (22).u16 (16).u32 (4).u16 (1).zeros (14).id ("data").u32 (4800).raw (audio).block()),
          2400, 2400, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = put ("Lie01.wav", c.bytes);
        const auto read = engine::readTakeFile (file);
        ASSERT_TRUE (read.readable) << read.problem;
        EXPECT_EQ (read.lengthSamples, c.held);
        EXPECT_EQ (read.claimedSamples, c.claimed);
        EXPECT_EQ (read.trackName, c.trackName);
        if (c.held > 0)
        {
            const auto samples = samplesOf (file, 0, (int) c.held);
            ASSERT_EQ ((juce::int64) samples.size(), c.held);
            for (int i = 0; i < (int) c.held; i += 97)
                EXPECT_EQ (samples[(size_t) i] >> 16, (short) juce::ByteOrder::littleEndianShort (static_cast<const char*> (audio.getData()) + 2 * i)) << i;
            // Past the audio it holds, as past any file's end, a read gives silence.
            std::vector<int> more (10);
            int* channels[] = { more.data() };
            EXPECT_TRUE (engine::openWavReader (file)->read (channels, 1, c.held, 10, true));
            EXPECT_EQ (more, std::vector<int> (10, 0));
        }
    }
}

// What is not a WAV file that can be read says why, at once: a FIFO (with no writer, which an
// open that waits would wait for forever), a folder, a file of another kind, one cut in its
// header, one of more chunks than any WAV file, one of a format not read.
TEST_F (WavChunksFixture, WhatCannotBeReadSaysWhy)
{
    const auto fifo = root.getChildFile ("Fifo01.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = root.getChildFile ("Folder01.wav");
    ASSERT_TRUE (folder.createDirectory());

    Bytes many;
    many.fmt();
    for (int i = 0; i < engine::maxWavChunks; ++i)
        many.id ("JUNK").u32 (0);
    many.id ("data").u32 (2).u16 (0);

    struct Case { juce::File file; const char* because; };
    const Case cases[] = {
        { fifo, "not a regular file" },
        { folder, "folder" },
        { root.getChildFile ("Gone01.wav"), "can't be opened" },
        { put ("Text01.wav", juce::MemoryBlock ("hello, this is no audio", 23)), "not a WAV file" },
        { put ("Short01.wav", juce::MemoryBlock ("RIFF", 4)), "too short" },
        { put ("Cut4901.wav", juce::MemoryBlock (riff (Bytes().fmt().id ("LIST").u32 (200).id ("adtl").u16 (0).block()).getData(), 49)),
          "cut off in its header" },
        { put ("Many01.wav", riff (many.block())), "more chunks" },
        { put ("Adpcm01.wav", riff (Bytes().fmt (4, 1, 2).id ("data").u32 (2).u16 (0).block())), "format this program does not read" },
        { put ("NoData01.wav", riff (Bytes().fmt().block())), "no audio" },
        { put ("NoFormat01.wav", riff (Bytes().id ("data").u32 (2).u16 (0).block())), "no format chunk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto read = engine::readTakeFile (c.file);
        EXPECT_FALSE (read.readable);
        EXPECT_TRUE (read.problem.contains (c.because)) << read.problem;
        juce::String problem;
        EXPECT_EQ (engine::openWavReader (c.file, problem), nullptr);
        EXPECT_EQ (problem, read.problem);
    }
}

// A sparse RF64 file of 64 GiB (a few KiB on the disk) with, before its audio, a label claiming
// no length (read as "the rest of the file" by a reader that subtracts its identifier's four
// bytes), or a track-number or cue chunk claiming nearly 4 GiB: read at once, as the audio it
// holds, with nothing allocated to the size any chunk claims.
TEST_F (WavChunksFixture, ASparseFileIsReadWithoutReadingWhatItsChunksClaim)
{
    constexpr juce::int64 apparent = 64LL << 30;
    const char* ids[] = { "labl", "Trkn", "cue " };
    for (const auto* id : ids)
    {
        SCOPED_TRACE (id);
        const auto file = root.getChildFile ("Sparse01.wav");
        file.deleteFile();
        const bool label = std::strcmp (id, "labl") == 0;
        const juce::int64 body = label ? 0 : 0xfffffff0;
        const auto chunk = label ? Bytes().id ("LIST").u32 (12).id ("adtl").id ("labl").u32 (0).block() : Bytes().id (id).u32 (0xfffffff0).block();
        const juce::int64 headBytes = 12 + 36 + 24 + (juce::int64) chunk.getSize() + body + 8;
        const juce::int64 dataBytes = apparent - headBytes;
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out << Bytes().id ("RF64").u32 (0xffffffff).id ("WAVE").id ("ds64").u32 (28).u64 ((juce::uint64) apparent - 8)
                       .u64 ((juce::uint64) dataBytes).u64 ((juce::uint64) dataBytes / 2).u32 (0).fmt().raw (chunk).block();
            ASSERT_TRUE (out.setPosition (out.getPosition() + body));
            out << Bytes().id ("data").u32 (0xffffffff).block();
            ASSERT_EQ (out.getPosition(), headBytes);
        }
        ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), apparent), 0);

        const auto read = engine::readTakeFile (file);
        ASSERT_TRUE (read.readable) << read.problem;
        EXPECT_EQ (read.lengthSamples, dataBytes / 2);
        EXPECT_EQ (read.claimedSamples, dataBytes / 2);
        EXPECT_EQ (samplesOf (file, dataBytes / 2 - 4, 4), std::vector<int> (4, 0));
    }
}

// A file cut after it was opened (and described): a read of what it no longer holds fails, rather
// than giving silence for the audio it lost.
TEST_F (WavChunksFixture, AReadOfAudioTheFileNoLongerHoldsFails)
{
    const auto file = put ("Cut01.wav", riff (Bytes().fmt().id ("data").u32 (4800).raw (ramp16 (2400)).block()));
    const auto reader = engine::openWavReader (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 44 + 2000), 0);

    std::vector<int> samples (2400);
    int* channels[] = { samples.data() };
    EXPECT_TRUE (reader->read (channels, 1, 0, 1000, false));
    EXPECT_FALSE (reader->read (channels, 1, 0, 2400, false));
}

// Reads of a file stop at their deadline, and the reason says so.
TEST_F (WavChunksFixture, ReadsPastTheDeadlineFailAndSaySo)
{
    const auto file = put ("Late01.wav", riff (Bytes().fmt().id ("data").u32 (4800).raw (ramp16 (2400)).block()));
    juce::String problem;
    auto stream = engine::ForeignFileStream::open (file, problem);
    ASSERT_NE (stream, nullptr) << problem;
    EXPECT_TRUE (engine::readWavLayout (*stream).readable());

    stream->setDeadline (engine::ForeignFileStream::Clock::now() - std::chrono::seconds (1));
    const auto late = engine::readWavLayout (*stream);
    EXPECT_FALSE (late.readable());
    EXPECT_TRUE (stream->timedOut());
    EXPECT_TRUE (late.problem.contains ("in time")) << late.problem;
}

// A take's file whose recorder was stopped between two rewrites of its header (a power cut, a
// killed process): the header counts the audio up to its last rewrite and the audio after it
// follows uncounted. Where that audio is silence (a channel with nothing plugged in), its zero
// bytes read as thousands of empty chunks. The file is read as the audio its header counts, as
// the framework's reader reads it, not refused as one of more chunks than any WAV file has.
TEST_F (WavChunksFixture, AudioPastWhatTheHeaderCountsIsNotReadAsChunks)
{
    const auto whole = root.getChildFile ("Whole01.wav");
    constexpr int frames = 48000, counted = 24000;
    {
        auto writer = engine::TakeFileWriter::create (whole, 48000.0, 16, {}, engine::broadcastWaveMetadata ("take", 1797379200000000, 48000.0));
        ASSERT_NE (writer, nullptr);
        std::vector<float> silence (frames, 0.0f);
        std::vector<int> scratch (frames);
        ASSERT_TRUE (writer->write (silence.data(), frames, scratch.data()));
        ASSERT_TRUE (writer->close());
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto data = (size_t) (std::search (start, start + bytes.getSize(), "data", "data" + 4) - start);
    ASSERT_EQ (bytes.getSize(), data + 8 + (size_t) frames * 2);

    // The sizes as the last rewrite left them: half the audio counted.
    const auto riffSize = (juce::uint32) (data + 8 + (size_t) counted * 2 - 8);
    const auto dataSize = (juce::uint32) (counted * 2);
    bytes.copyFrom (&riffSize, 4, 4);
    bytes.copyFrom (&dataSize, (int) data + 4, 4);
    const auto file = put ("Killed01.wav", bytes);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> theirs (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (theirs, nullptr);
    EXPECT_EQ (theirs->lengthInSamples, counted);

    const auto read = engine::readTakeFile (file);
    ASSERT_TRUE (read.readable) << read.problem;
    EXPECT_GE (read.lengthSamples, counted);
    EXPECT_LE (read.lengthSamples, frames);
    EXPECT_TRUE (read.hasStart);
    juce::String problem;
    EXPECT_NE (engine::openWavReader (file, problem), nullptr) << problem;
}

// Where the sizes of a header are, as the repair of a take's file sets them: the RIFF size the
// header gives (in an RF64 file, its ds64 chunk's), the ds64 and fmt chunks' places, the length.
TEST (WavChunks, TheLayoutTellsWhereTheHeadersSizesAre)
{
    const auto audio = ramp16 (100);
    const auto plain = riff (Bytes().fmt().id ("data").u32 (200).raw (audio).block(), 1234);
    Bytes rf64;
    rf64.id ("RF64").u32 (0xffffffff).id ("WAVE").id ("ds64").u32 (28).u64 (5678).u64 (200).u64 (0).u32 (0);
    rf64.fmt().id ("data").u32 (0xffffffff).raw (audio);
    const auto large = rf64.block();

    juce::MemoryInputStream riffIn (plain, false), rf64In (large, false);
    const auto r = engine::readWavLayout (riffIn), l = engine::readWavLayout (rf64In);
    ASSERT_TRUE (r.readable() && l.readable()) << r.problem << l.problem;

    EXPECT_EQ (r.claimedRiffBytes, 1234);
    EXPECT_FALSE (r.ds64.has_value());
    ASSERT_TRUE (r.format.has_value());
    EXPECT_EQ (r.format->at, 20);
    EXPECT_EQ (r.format->size, 16);
    EXPECT_EQ (r.audioAt, 44);
    EXPECT_EQ (r.fileBytes, (juce::int64) plain.getSize());

    EXPECT_EQ (l.claimedRiffBytes, 5678);
    ASSERT_TRUE (l.ds64.has_value());
    EXPECT_EQ (l.ds64->at, 20);
    EXPECT_EQ (l.ds64->size, 28);
    ASSERT_TRUE (l.format.has_value());
    EXPECT_EQ (l.format->at, 56);
    EXPECT_EQ (l.claimedAudioBytes, 200);
    EXPECT_EQ (l.fileBytes, (juce::int64) large.getSize());
}
