#include "cli/AlignCopy.h"

#include <cstring>
#include <limits>

#include "engine/BroadcastTime.h"
#include "engine/IxmlChunk.h"
#include "engine/TakeFileWriter.h"
#include "engine/TakesOnDisk.h"
#include "engine/WavChunks.h"
#include "util/AudioBytes.h"
#include "util/QuitSignals.h"

namespace cli
{
    const char* const stoppedBySignal = "stopped by a quit signal";

    // A copy stopped by a quit signal is removed: it would look like a whole trimmed take.
bool copyStopped (const juce::File& target, juce::String& error)
    {
        (void) target.deleteFile();
        error = stoppedBySignal;
        return false;
    }

    namespace
    {
        constexpr int copyBlock = 65536;

        // A copy that could not be written whole is removed: its header would claim samples it
        // lacks. `reason` is the file system's, when it told one.
        bool copyFailed (const juce::File& target, const juce::String& reason, juce::String& error)
        {
            (void) target.deleteFile();
            error = target.getFullPathName() + " could not be written" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
            return false;
        }

        // The copy read back and held against the source it came from: false (and the copy
        // removed) when it does not hold the source's `length` samples from `from`, bit for bit.
        bool copyIsWhole (juce::AudioFormatReader& source, const juce::File& target, juce::int64 from, juce::int64 length,
                          juce::String& error)
        {
            const auto copy = engine::openWavReader (target);
            bool same = copy != nullptr && copy->lengthInSamples == length && copy->bitsPerSample == source.bitsPerSample
                        && copy->usesFloatingPointData == source.usesFloatingPointData;

            juce::HeapBlock<int> ours (copyBlock), theirs (copyBlock);
            int* copyChannels[] = { ours.get(), nullptr };
            int* sourceChannels[] = { theirs.get(), nullptr };
            for (juce::int64 done = 0; same && done < length;)
            {
                if (quitSignalPending())
                    return copyStopped (target, error);
                const int n = (int) juce::jmin ((juce::int64) copyBlock, length - done);
                same = copy->read (copyChannels, 1, done, n, true) && source.read (sourceChannels, 1, from + done, n, true)
                       && std::memcmp (ours.get(), theirs.get(), (size_t) n * sizeof (int)) == 0;
                done += n;
            }

            if (! same)
            {
                (void) target.deleteFile();
                error = target.getFullPathName() + " could not be written whole";
                return false;
            }
            return true;
        }

        // A 16-, 24-bit or float copy through the take writer, which puts our iXML chunk into the
        // header (the framework's writer has no way to): the samples as the reader gives them
        // (whole 32-bit integers with the file's bits at the top, or a float's own bits), put back
        // into the file's bytes as they were.
        bool copyWithOurChunk (juce::AudioFormatReader& reader, const juce::File& target, juce::int64 from, juce::int64 length,
                               const juce::StringPairArray& bext, const juce::MemoryBlock& chunk, double sampleRate,
                               juce::String& error)
        {
            const int bits = (int) reader.bitsPerSample;
            const int bytesPerSample = audioBytesPerSample (bits);
            auto writer = engine::TakeFileWriter::create (target, sampleRate, bits, {}, bext, chunk);
            if (writer == nullptr)
            {
                (void) target.deleteFile();
                error = target.getFullPathName() + " could not be made";
                return false;
            }

            juce::HeapBlock<int> samples (copyBlock);
            juce::HeapBlock<juce::uint8> bytes ((size_t) copyBlock * (size_t) bytesPerSample);
            int* channels[] = { samples.get(), nullptr };

            for (juce::int64 done = 0; done < length;)
            {
                const int n = (int) juce::jmin ((juce::int64) copyBlock, length - done);
                if (quitSignalPending())
                {
                    writer.reset();
                    return copyStopped (target, error);
                }
                if (! reader.read (channels, 1, from + done, n, true))
                {
                    writer.reset();
                    return copyFailed (target, {}, error);
                }

                for (int i = 0; i < n; ++i)
                {
                    const auto sample = (juce::uint32) samples[i] >> (32 - bits);
                    for (int b = 0; b < bytesPerSample; ++b)
                        bytes[(size_t) (i * bytesPerSample + b)] = (juce::uint8) (sample >> (8 * b));
                }

                if (! writer->writePcm (bytes.get(), n))
                {
                    const auto reason = writer->getFailureReason();
                    writer.reset();
                    return copyFailed (target, reason, error);
                }
                done += n;
            }

            // Closing writes the final header and checks it against what the file holds.
            if (! writer->close())
            {
                const auto reason = writer->getFailureReason();
                writer.reset();
                return copyFailed (target, reason, error);
            }
            writer.reset();
            return copyIsWhole (reader, target, from, length, error);
        }

        // Any other copy (8 bits) through the framework's writer: no iXML chunk.
        bool copyWithTheFramework (juce::AudioFormatReader& reader, const juce::File& target, juce::int64 from, juce::int64 length,
                                   const juce::StringPairArray& bext, double sampleRate, juce::String& error)
        {
            // The take's file stream: a write the system takes only in part tells why it stopped.
            std::unique_ptr<engine::TakeFileStream> stream = std::make_unique<engine::TakeFileStream> (target, 0x8000);
            if (stream->failedToOpen())
            {
                error = target.getFullPathName() + " could not be made";
                return false;
            }

            juce::WavAudioFormat wav;
            auto* out = stream.get();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, 1,
                                                                                 (int) reader.bitsPerSample, bext, 0));
            if (writer == nullptr)
            {
                error = target.getFullPathName() + " could not be made";
                stream.reset();
                (void) target.deleteFile();
                return false;
            }
            stream.release();   // owned by the writer

            const auto failed = [&]
            {
                const auto reason = engine::writeFailureReason (out->getStatus(), target);
                writer.reset();
                return copyFailed (target, reason, error);
            };

            // Whole 32-bit integers on both sides: samples are copied bit for bit.
            juce::HeapBlock<int> samples (copyBlock);
            int* channels[] = { samples.get(), nullptr };

            for (juce::int64 done = 0; done < length;)
            {
                const int n = (int) juce::jmin ((juce::int64) copyBlock, length - done);
                if (quitSignalPending())
                {
                    writer.reset();
                    return copyStopped (target, error);
                }
                if (! reader.read (channels, 1, from + done, n, true)
                    || ! writer->write (const_cast<const int**> (channels), n))
                    return failed();
                done += n;
            }

            // The last buffered block and the final header, checked: the writer's own closing
            // writes them again, in place, with nothing new.
            if (! writer->flush() || ! (out->flush(), out->getStatus().wasOk()))
                return failed();
            const auto end = out->getPosition();
            writer.reset();

            if (target.getSize() < end)
            {
                (void) target.deleteFile();
                error = target.getFullPathName() + " could not be written whole";
                return false;
            }
            return copyIsWhole (reader, target, from, length, error);
        }

    }

    bool copyStretch (engine::WavFileReader* reader, const juce::File& target, juce::int64 from, juce::int64 length,
                      juce::int64 newStart, double sampleRate, juce::String& error)
    {
        jassert (reader != nullptr);

        // The copy keeps the description and originator; its start moves to the stretch's.
        auto metadata = reader->metadataValues;
        const auto start = engine::splitIntoDays (newStart, sampleRate);
        metadata.set (juce::WavAudioFormat::bwavTimeReference, juce::String (start.sinceMidnight));
        metadata.set (juce::WavAudioFormat::bwavOriginationDate, engine::dateText (start.days));
        metadata.set (juce::WavAudioFormat::bwavOriginationTime, engine::timeText (start.sinceMidnight, sampleRate));

        juce::StringPairArray bext;   // only the bext fields: nothing else of the source's is carried over
        for (const auto* key : { juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavOriginator,
                                 juce::WavAudioFormat::bwavOriginatorRef, juce::WavAudioFormat::bwavOriginationDate,
                                 juce::WavAudioFormat::bwavOriginationTime, juce::WavAudioFormat::bwavTimeReference,
                                 juce::WavAudioFormat::bwavCodingHistory })
            if (metadata.containsKey (key))
                bext.set (key, metadata[key]);

        // What the source's iXML chunk says (its zone, take, file set, notes, track name and number) goes into
        // the copy's, so that the copies line up again; a source without one gives none.
        std::optional<engine::IxmlFields> ixml;
        if (const auto text = engine::readIxmlText (reader->source(), reader->getLayout()))
            ixml = engine::parseIxml (*text);
        if (ixml && ixml->timestampSamples)
            ixml->timestampSamples = start.sinceMidnight;   // its SPEED block's start is the copy's, as its bext chunk's

        // The take writer writes 16 and 24-bit PCM and 32-bit float, as the recorder's takes are.
        const int bits = (int) reader->bitsPerSample;
        if (reader->usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24))
            return copyWithOurChunk (*reader, target, from, length, bext, ixml ? engine::ixmlChunk (*ixml) : juce::MemoryBlock(),
                                     sampleRate, error);

        return copyWithTheFramework (*reader, target, from, length, bext, sampleRate, error);
    }
}
