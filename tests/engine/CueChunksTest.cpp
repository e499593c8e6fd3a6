#include <gtest/gtest.h>

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

#include "engine/CueChunks.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "engine/WavHeaderLayout.h"
#include "engine/WavChunks.h"

namespace engine
{
    inline void PrintTo (const TakeMarker& m, std::ostream* os) { *os << m.sample << " \"" << m.label << "\""; }
}

namespace
{
    struct CueChunksFixture : ::testing::Test
    {
        juce::File root = juce::File::createTempFile ("cue-chunks");

        CueChunksFixture() { root.createDirectory(); }
        ~CueChunksFixture() override { root.deleteRecursively(); }

        // A closed 24-bit file of `frames` samples (each its own index, scaled) whose marker region
        // holds `markers`, laid in before or after its first header rewrite.
        juce::File writeWithMarkers (const juce::String& name, const std::vector<engine::TakeMarker>& markers, int frames,
                                     bool markersBeforeBegin, const juce::MemoryBlock& chunks = {})
        {
            const auto file = root.getChildFile (name);
            auto writer = engine::TakeFileWriter::open (file, 48000.0, 24, { 4800, 0, 0 });
            EXPECT_NE (writer, nullptr);
            if (writer == nullptr)
                return file;
            writer->reserveMarkerRegion (engine::cueRegion ({}));
            if (markersBeforeBegin)
                writer->setMarkerRegion (engine::cueRegion (markers));
            EXPECT_TRUE (writer->begin ({}, chunks));

            std::vector<float> samples ((size_t) frames);
            for (int i = 0; i < frames; ++i)
                samples[(size_t) i] = (float) (i % 4096) / 8388608.0f;
            std::vector<int> scratch ((size_t) frames);
            EXPECT_TRUE (writer->write (samples.data(), frames / 2, scratch.data()));
            if (! markersBeforeBegin)
                writer->setMarkerRegion (engine::cueRegion (markers));
            EXPECT_TRUE (writer->write (samples.data() + frames / 2, frames - frames / 2, scratch.data()));
            EXPECT_TRUE (writer->close());
            return file;
        }
    };

    juce::String labelOfBytes (int bytes)
    {
        juce::String label;
        for (int i = 0; i < bytes; ++i)
            label << juce::String::charToString ((juce::juce_wchar) ('a' + i % 26));
        return label;
    }

    std::vector<engine::TakeMarker> mostMarkers()
    {
        std::vector<engine::TakeMarker> markers;
        for (int i = 0; i < engine::maxTakeMarkers; ++i)
            markers.push_back ({ (juce::int64) i * 97 + 1, labelOfBytes (engine::maxMarkerLabelBytes - (i % 3)) });
        return markers;
    }
}

// The cue points and labels as the framework's WAV reader (the common readers' layout) and the
// bounded chunk reader read them back: each at its sample, with its label, the audio unchanged
// after them, whatever their number (none, one, the most a take holds with the longest labels
// of odd and even lengths), laid in before the header is first written or at a rewrite.
TEST_F (CueChunksFixture, MarkersReadBackAtTheirSamplesWithTheirLabels)
{
    struct Case
    {
        const char* name;
        std::vector<engine::TakeMarker> markers;
        bool beforeBegin;
    };
    const std::vector<Case> cases {
        { "none", {}, false },
        { "one at the first sample", { { 0, "Start" } }, false },
        { "several, UTF-8 labels", { { 1, "Verse" }, { 23999, juce::String::fromUTF8 ("Refrain \xc3\xa9t\xc3\xa9") }, { 47999, "End" } }, true },
        { "the most, longest labels", mostMarkers(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ ((int) engine::cueRegion (c.markers).getSize(), engine::cueRegionBytes());
        const auto file = writeWithMarkers (juce::String (c.name).replaceCharacter (' ', '_') + ".wav", c.markers, 48000, c.beforeBegin);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 48000);
        const auto& meta = reader->metadataValues;
        EXPECT_EQ (meta.getValue ("NumCuePoints", "0").getIntValue(), (int) c.markers.size());
        EXPECT_EQ (meta.getValue ("NumCueLabels", "0").getIntValue(), (int) c.markers.size());
        for (size_t i = 0; i < c.markers.size(); ++i)
        {
            const auto n = juce::String ((int) i);
            EXPECT_EQ (meta["Cue" + n + "Offset"].getLargeIntValue(), c.markers[i].sample) << i;
            EXPECT_EQ (meta["Cue" + n + "Order"].getLargeIntValue(), c.markers[i].sample) << i;
            EXPECT_EQ (meta["CueLabel" + n + "Identifier"], meta["Cue" + n + "Identifier"]) << i;
            EXPECT_EQ (meta["CueLabel" + n + "Text"], c.markers[i].label) << i;
        }

        // The audio after the region is where the header says, sample for sample.
        juce::AudioBuffer<float> audio (1, 48000);
        ASSERT_TRUE (reader->read (&audio, 0, 48000, 0, true, false));
        for (int i : { 0, 1, 4095, 4096, 47999 })
            EXPECT_EQ (audio.getSample (0, i), (float) (i % 4096) / 8388608.0f) << i;

        const auto onDisk = engine::readTakeFile (file);
        EXPECT_TRUE (onDisk.readable) << onDisk.problem;
        EXPECT_EQ (onDisk.lengthSamples, 48000);
        EXPECT_EQ (onDisk.markers, c.markers);
    }
}

// A file's own chunks (the iXML a named channel has) stay before the region, which stays last
// before the audio, and read back as before.
TEST_F (CueChunksFixture, TheRegionComesLastBeforeTheAudio)
{
    juce::MemoryOutputStream chunk;
    chunk.write ("abcd", 4);
    chunk.writeInt (6);
    chunk.write ("hello!", 6);
    const auto file = writeWithMarkers ("ordered.wav", { { 100, "A" } }, 1000, false, chunk.getMemoryBlock());

    juce::String problem;
    auto stream = engine::ForeignFileStream::open (file, problem);
    ASSERT_NE (stream, nullptr) << problem;
    const auto layout = engine::readWavLayout (*stream);
    ASSERT_TRUE (layout.readable()) << layout.problem;
    ASSERT_TRUE (layout.cue && layout.labels);
    EXPECT_EQ (layout.audioAt - layout.cue->at + 8, engine::cueRegionBytes() + 8) << "the region ends at the data chunk";
    EXPECT_EQ (engine::readCueMarkers (*stream, layout), (std::vector<engine::TakeMarker> { { 100, "A" } }));
}

// A foreign file's cue and label chunks are read only as far as they hold and the limits allow:
// a count past what the chunk holds, labels cut off, a label for an id no point has.
TEST_F (CueChunksFixture, ForeignCuePointsAreReadWithinTheirChunks)
{
    juce::MemoryOutputStream out;
    const auto id = [&out] (const char* four) { out.write (four, 4); };
    id ("RIFF");
    out.writeInt (0);
    id ("WAVE");
    id ("fmt ");
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    id ("cue ");
    out.writeInt (4 + 2 * 24);
    out.writeInt (1000000000);   // claims a billion, holds two
    for (int point : { 7, 9 })
    {
        out.writeInt (point);
        out.writeInt (point * 10);
        id ("data");
        out.writeInt (0);
        out.writeInt (0);
        out.writeInt (point * 10);
    }
    id ("LIST");
    out.writeInt (4 + 8 + 6 + 8 + 6 + 8);   // its last label's header only
    id ("adtl");
    id ("labl");
    out.writeInt (6);
    out.writeInt (9);
    out.write ("X", 2);
    id ("labl");
    out.writeInt (6);
    out.writeInt (3);   // no such point
    out.write ("Y", 2);
    id ("labl");
    out.writeInt (1000);   // cut off
    id ("data");
    out.writeInt (4);
    out.writeInt (0);
    const auto bytes = out.getMemoryBlock();
    const auto file = root.getChildFile ("foreign.wav");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto read = engine::readTakeFile (file);
    EXPECT_EQ (read.markers, (std::vector<engine::TakeMarker> { { 70, "" }, { 90, "X" } }));
}

// A label is at most maxMarkerLabelBytes of UTF-8 on one line.
TEST (CueChunks, LabelsAreBoundedAndOnOneLine)
{
    const struct
    {
        juce::String label;
        bool accepted;
    } cases[] = {
        { "", true },
        { labelOfBytes (engine::maxMarkerLabelBytes), true },
        { labelOfBytes (engine::maxMarkerLabelBytes + 1), false },
        { juce::String::fromUTF8 ("\xc3\xa9") + labelOfBytes (engine::maxMarkerLabelBytes - 1), false },   // 64 bytes, 63 characters
        { "two\nlines", false },
        { "a\ttab", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::markerLabelRefusal (c.label).isEmpty(), c.accepted) << c.label;
    EXPECT_EQ (engine::defaultMarkerLabel (3), "Marker 3");
}

// Past 4 GiB the header becomes the RF64 one: the region stays where it was, and its markers read
// back from it as from the RIFF header.
TEST (CueChunks, TheRf64HeaderKeepsTheMarkers)
{
    const std::vector<engine::TakeMarker> markers { { 5, "Five" }, { 4000000000, "Far" } };
    const auto riff = engine::riffHeaderFor (48000.0, 24, {}, engine::cueRegion (markers));
    ASSERT_FALSE (riff.isEmpty());
    const auto dataBytes = (juce::int64) 3 * 1500000000;
    auto rf64 = engine::rf64HeaderFrom (riff, (juce::int64) riff.getSize() - 8 + dataBytes, dataBytes);
    ASSERT_EQ (rf64.getSize(), riff.getSize());
    rf64.append ("\0\0\0\0\0\0", 6);   // two samples of its audio

    juce::MemoryInputStream in (rf64, false);
    const auto layout = engine::readWavLayout (in);
    ASSERT_TRUE (layout.readable()) << layout.problem;
    EXPECT_TRUE (layout.rf64);
    EXPECT_EQ (layout.claimedAudioBytes, dataBytes);
    EXPECT_EQ (engine::readCueMarkers (in, layout), markers);
}

namespace
{
    // A file stream that keeps a copy of every state the file passes through as its writes reach
    // it, including each write cut off at a page boundary it crosses (what a process killed in
    // the middle of a write leaves): while `watching`, each such state is handed to `check`.
    class TornWriteStream final : public engine::TakeFileStream
    {
    public:
        using Check = std::function<void (const juce::MemoryBlock&)>;

        TornWriteStream (const juce::File& f, Check c) : engine::TakeFileStream (f, 8192), check (std::move (c)) {}

        bool write (const void* data, size_t numBytes) override
        {
            const auto at = (size_t) getPosition();
            if (watching)
                for (size_t page = (at / 4096 + 1) * 4096; page < at + numBytes; page += 4096)
                {
                    auto torn = shadow;
                    apply (torn, at, data, page - at);
                    check (torn);
                }
            apply (shadow, at, data, numBytes);
            if (watching)
                check (shadow);
            return engine::TakeFileStream::write (data, numBytes);
        }

        bool watching = false;

    private:
        static void apply (juce::MemoryBlock& block, size_t at, const void* data, size_t n)
        {
            if (block.getSize() < at + n)
                block.setSize (at + n, true);
            block.copyFrom (data, (int) at, n);
        }

        Check check;
        juce::MemoryBlock shadow;
    };
}

// A region rewritten as the disk thread lays new markers into it leaves, at every moment a kill
// could cut it off (between its writes and within each at a page boundary), a file every reader
// walks whole, with the markers before the change, none, or those after, wherever the region
// lies in its pages and however far its chunks reach.
TEST_F (CueChunksFixture, ARegionRewriteCutOffAnywhereLeavesAReadableFile)
{
    const auto markersUpTo = [] (int n)
    {
        std::vector<engine::TakeMarker> markers;
        for (int i = 0; i < n; ++i)
            markers.push_back ({ (juce::int64) i * 10, labelOfBytes (1 + i % engine::maxMarkerLabelBytes) });
        return markers;
    };

    int states = 0;
    for (const int before : { 0, 99, engine::maxTakeMarkers - 1 })
        for (const int padding : { 0, 3000, 3990 })
        {
            SCOPED_TRACE (juce::String (before) + " markers before, " + juce::String (padding) + " bytes before the region");
            const auto old = markersUpTo (before);
            const auto next = markersUpTo (before + 1);
            const auto file = root.getChildFile ("torn" + juce::String (before) + "_" + juce::String (padding) + ".wav");
            const auto copy = root.getChildFile ("state.wav");

            auto stream = std::make_unique<TornWriteStream> (file, [&] (const juce::MemoryBlock& state)
            {
                ++states;
                ASSERT_TRUE (copy.replaceWithData (state.getData(), state.getSize()));
                const auto read = engine::readTakeFile (copy);
                ASSERT_TRUE (read.readable) << read.problem;
                EXPECT_TRUE (read.markers == old || read.markers == next || read.markers.empty()) << read.markers.size();
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (copy.createInputStream().release(), true));
                ASSERT_NE (reader, nullptr);
                EXPECT_EQ (reader->lengthInSamples, read.lengthSamples);
            });
            auto* watched = stream.get();
            engine::TakeFileWriter writer (std::move (stream), 48000.0, 24, { 4800, 0, 0 });

            juce::MemoryOutputStream pad;
            if (padding > 0)
            {
                pad.write ("PAD ", 4);
                pad.writeInt (padding);
                pad.writeRepeatedByte (0, (size_t) padding);
            }
            writer.reserveMarkerRegion (engine::cueRegion ({}));
            ASSERT_TRUE (writer.begin ({}, pad.getMemoryBlock()));

            std::vector<float> samples (4800, 0.25f);
            std::vector<int> scratch (4800);
            writer.setMarkerRegion (engine::cueRegion (old));
            ASSERT_TRUE (writer.write (samples.data(), 4800, scratch.data()));   // a header rewrite with the old markers
            writer.setMarkerRegion (engine::cueRegion (next));
            watched->watching = true;
            ASSERT_TRUE (writer.write (samples.data(), 4800, scratch.data()));   // and with the new ones
            watched->watching = false;
            EXPECT_TRUE (writer.close());
            EXPECT_EQ (engine::readTakeFile (file).markers, next);
        }
    EXPECT_GT (states, 9 * 4);
}
