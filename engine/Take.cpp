#include "engine/Take.h"

#include <limits>
#include <new>

#include "engine/IxmlChunk.h"
#include "engine/TakeNaming.h"

namespace engine
{
namespace
{
    constexpr int minimumChunkSamples = 8192;
}

Take::Take (int numFiles, int ringSamples, int chunk, bool withPreRoll)
    : rings (numFiles, ringSamples),
      chunkSamples (chunk),
      preRollBuffer (withPreRoll ? (size_t) chunk : 0),
      scratch ((size_t) juce::jmax (chunk, ringSamples)),
      silence (scratch.size(), 0.0f)
{
}

juce::int64 Take::bytesFor (int numFiles, int ringSamples, int chunk, bool withPreRoll) noexcept
{
    const auto each = (juce::int64) juce::jmax (chunk, ringSamples);
    return ((juce::int64) numFiles * (ringSamples + 1) + (withPreRoll ? chunk : 0) + 2 * each) * (juce::int64) sizeof (float);
}

std::unique_ptr<Take> Take::make (int numFiles, int ringSamples, int chunk, bool withPreRoll, TakeStart& result)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    // Hundreds of megabytes with many channels and a long pre-roll: a machine that can't give them
    // refuses the take, saying how much it needed, and goes on as before.
    try
    {
        return std::make_unique<Take> (numFiles, ringSamples, chunk, withPreRoll);
    }
    catch (const std::bad_alloc&)
    {
        result.memoryRefused = bytesFor (numFiles, ringSamples, chunk, withPreRoll);
        return nullptr;
    }
}

int Take::ringSamplesFor (double sampleRate) noexcept
{
    const int chunk = juce::jmax (minimumChunkSamples, (int) (sampleRate * chunkSeconds));
    return juce::jmax (chunk, (int) (sampleRate * ringSeconds));
}

std::unique_ptr<Take> Take::create (const TakeDescription& description, const TakeSource& source, TakeStart& result,
                                    juce::int64 preRollSamples)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const auto prefix = description.folderName();
    const auto folder = description.takeFolder();

    // A prefix that is not a plain folder name would put the take somewhere else.
    if (! isSafeTakePrefix (prefix) || ! folder.createDirectory())
    {
        result.folderFailed = true;
        return nullptr;
    }

    const double rate = description.sampleRate;
    const int chunk = juce::jmax (minimumChunkSamples, (int) (rate * chunkSeconds));
    const int flushSamples = juce::jmax (1, (int) (rate * headerFlushSeconds));
    const int numChannels = (int) description.channels.size();
    const int syncSamples = juce::jmax (1, (int) (rate * syncSecondsFor (numChannels)));
    const int ringSamples = ringSamplesFor (rate) + (int) juce::jmax ((juce::int64) 0, preRollSamples);
    const bool withPreRoll = preRollSamples > 0;

    // The buffers come first, before any file is touched: a take refused for want of memory
    // leaves the folder's files as they were.
    auto take = make (numChannels, ringSamples, chunk, withPreRoll, result);
    if (take == nullptr)
        return nullptr;
    take->keepsMarkers = description.markers;

    std::vector<std::unique_ptr<TakeFileWriter>> writers;
    std::vector<juce::String> descriptions;
    std::vector<IxmlFields> tracks;
    std::vector<int> inputs;
    const auto familyUid = juce::Uuid().toDashedString();   // the one file set of the take's files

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

        // A channel with a name has it in its file's iXML chunk; a Broadcast Wave file has that
        // chunk in any case, for the zone of its start (see beginFiles).
        // The project is the prefix: a numbered take's number is its TAKE, not part of its project.
        IxmlFields track { takePrefix (description.prefix), description.trackNameFor (channel), channel + 1 };
        if (description.broadcastWave)
        {
            track.familyUid = familyUid;
            track.take = description.takeNumber;
            track.notes = description.notes;
            track.sampleRate = rate;
            track.bitsPerSample = description.bitsPerSample;
        }
        juce::MemoryBlock ixml;
        if (track.trackName.isNotEmpty() && ! description.broadcastWave)
            ixml = ixmlChunk (track);

        // A Broadcast Wave file's header carries the take's start, known at its first sample.
        // A take with markers keeps room for them in every file, last before its audio.
        juce::String whyNot;
        auto writer = TakeFileWriter::open (file, rate, description.bitsPerSample, cadence, &whyNot);
        if (writer != nullptr && description.markers)
            writer->reserveMarkerRegion (cueRegion ({}));
        if (writer != nullptr && ! description.broadcastWave && ! writer->begin ({}, ixml))
            writer.reset();   // an empty file may remain
        if (writer != nullptr)
        {
            writers.push_back (std::move (writer));
            if (description.broadcastWave)
            {
                // The track's name first: the description holds at most 256 bytes.
                const auto input = source.describe (channel);
                descriptions.push_back (track.trackName.isNotEmpty() ? track.trackName + ": " + input : input);
                tracks.push_back (track);
            }
            inputs.push_back (channel);
            result.made.add (file);
        }
        else
        {
            result.failed.add (file);
            result.whyFailed.add (whyNot);
        }
    }

    if (writers.empty())
        return nullptr;

    // The file set counts the files made.
    for (size_t k = 0; k < tracks.size(); ++k)
    {
        tracks[k].totalFiles = (int) tracks.size();
        tracks[k].fileSetIndex = (int) k + 1;
    }

    // A ring for each file made: fewer than asked for when some could not be made.
    if ((int) writers.size() < numChannels)
    {
        take.reset();
        take = make ((int) writers.size(), ringSamples, chunk, withPreRoll, result);
        if (take == nullptr)
        {
            // Not started: the files just made hold nothing and are closed as empty takes.
            writers.clear();
            return nullptr;
        }
    }

    take->inputs = std::move (inputs);
    take->writers = std::move (writers);
    take->descriptions = std::move (descriptions);
    take->carriesNotes = ! tracks.empty();
    take->tracks = std::move (tracks);
    take->sampleRate = rate;
    take->filesBegun = ! description.broadcastWave;
    take->lengthSamples = juce::jmax ((juce::int64) 0, description.lengthSamples);
    take->inputConnected.assign (take->inputs.size(), 1);
    return take;
}

bool Take::addGap (juce::int64 length) noexcept
{
    BRIVEL_ASSERT_AUDIO_THREAD
    const auto scope = gapFifo.write (1);
    if (scope.blockSize1 == 0)
        return false;

    gaps[(size_t) scope.startIndex1] = { samplesInRings, length };
    return true;
}

std::optional<TakeHalt> Take::failed (const TakeFileWriter& writer)
{
    BRIVEL_ASSERT_DISK_THREAD
    // The files end together at the last chunk that reached them all (see endFilesTogether); the
    // audio thread records nothing more into this take.
    writeFailed = true;
    failureReason = writer.getFailureReason();
    halted.store (true);

    if (overflowed.load() || stopRequested.load())
        return std::nullopt;

    TakeHalt halt;
    halt.cause = TakeHalt::Cause::writeFailed;
    halt.take = number;
    halt.numFiles = (int) writers.size();
    halt.file = writer.getFile();
    halt.reason = writer.getFailureReason();
    return halt;
}

const TakeFileWriter* Take::writeSilence (juce::int64 length)
{
    BRIVEL_ASSERT_DISK_THREAD
    for (juce::int64 done = 0; done < length;)
    {
        const int n = (int) juce::jmin (length - done, (juce::int64) silence.size());

        for (auto& writer : writers)
            if (! writer->write (silence.data(), n, scratch.data()))
                return writer.get();

        done += n;
    }

    return nullptr;
}

std::optional<TakeHalt> Take::drain (bool everything)
{
    BRIVEL_ASSERT_DISK_THREAD
    std::optional<TakeHalt> halt;
    writeNewMarkers();

    passOnNotes();
    if (! beginFiles (everything, halt))
        return halt;

    // The pre-roll goes first. Before the take's first block there is none known, and nothing
    // in the rings either.
    if (! preRollWritten)
    {
        if (preRollWanted <= 0)
            preRollWritten = true;
        else if (! preRollKnown.load (std::memory_order_acquire) || ! writePreRoll (halt))
            return halt;
    }

    for (;;)
    {
        // Frames the device skipped come as silence, between the audio before and after them.
        Gap gap;
        bool gapWaiting = false;
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            gapFifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 > 0)
            {
                gap = gaps[(size_t) start1];
                gapWaiting = true;
            }
        }

        if (gapWaiting && gap.ringPosition <= samplesDrained)
        {
            if (! writeFailed)
                if (const auto* writer = writeSilence (gap.length))
                    if (auto failure = failed (*writer))
                        halt = failure;

            gapFifo.finishedRead (1);
            continue;
        }

        const int ready = rings.getNumReady();

        if (ready == 0 || (! everything && ! gapWaiting && ready < chunkSamples))
            return halt;

        auto n = juce::jmin ((juce::int64) ready, (juce::int64) scratch.size());
        if (gapWaiting)
            n = juce::jmin (n, gap.ringPosition - samplesDrained);

        if (! writeFailed)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            rings.prepareToRead ((int) n, start1, size1, start2, size2);

            for (size_t k = 0; k < writers.size(); ++k)
            {
                auto& writer = *writers[k];
                const float* ring = rings.channel ((int) k);

                if (! writer.write (ring + start1, size1, scratch.data())
                    || (size2 > 0 && ! writer.write (ring + start2, size2, scratch.data())))
                {
                    if (auto failure = failed (writer))
                        halt = failure;
                    break;
                }
            }
        }

        rings.finishedRead ((int) n);
        samplesDrained += n;
    }
}

bool Take::writePreRoll (std::optional<TakeHalt>& halt)
{
    BRIVEL_ASSERT_DISK_THREAD
    preRollWritten = true;
    const auto taken = getPreRollTaken();

    // A take given a history was made with the pre-roll's buffer (see create).
    jassert (taken <= 0 || history == nullptr || ! preRollBuffer.empty());
    if (taken <= 0 || history == nullptr || writeFailed || preRollBuffer.empty())
        return true;

    // A chunk at a time, into every file in turn, as the rings' audio goes: a disk that fills on
    // the way leaves every file holding the chunks before (the files then end together at the
    // last chunk that reached them all, see endFilesTogether), not the first files the whole
    // pre-roll and the rest none. Each copy is checked: a file never gets audio the device's
    // history had already written over.
    for (juce::int64 done = 0; done < taken;)
    {
        const int n = (int) juce::jmin (taken - done, (juce::int64) preRollBuffer.size());

        for (auto& writer : writers)
        {
            const auto k = (size_t) (&writer - writers.data());

            if (! history->copy (inputs[k], preRollFrom + done, n, preRollBuffer.data()))
            {
                // The disk fell so far behind that the history went round: the take ends here,
                // every file at the same sample, as one whose rings overflowed.
                writeFailed = true;
                failureReason = "the disk fell behind and the pre-roll was written over before it was saved";
                const bool stillRecording = ! stopRequested.load() && ! overflowed.load();
                overflowed.store (true);
                halted.store (true);

                if (stillRecording)
                {
                    TakeHalt overflow;
                    overflow.cause = TakeHalt::Cause::overflow;
                    overflow.take = number;
                    overflow.numFiles = (int) writers.size();
                    halt = overflow;
                }
                return false;
            }

            // Written as fast as the disk goes, with no header rewrites or syncs on the way: the
            // first chunk of the take's own does both.
            if (! writer->write (preRollBuffer.data(), n, scratch.data(), false))
            {
                if (auto failure = failed (*writer))
                    halt = failure;
                return false;
            }
        }

        done += n;
    }

    return true;
}

ClosedTake Take::close()
{
    BRIVEL_ASSERT_DISK_THREAD
    (void) drain (true);

    ClosedTake closed;
    closed.take = number;

    for (auto& writer : writers)
    {
        // After a failed write the take ended early in every file.
        ClosedTake::File outcome;
        outcome.file = writer->getFile();
        outcome.cutShort = ! writer->close() || writeFailed;
        outcome.samples = writer->getSamplesWritten();
        outcome.reason = writer->hasFailed() ? writer->getFailureReason() : failureReason;
        closed.files.push_back (outcome);
    }
    writers.clear();

    if (writeFailed)
        endFilesTogether (closed);

    return closed;
}

void Take::endFilesTogether (ClosedTake& closed)
{
    BRIVEL_ASSERT_DISK_THREAD
    // The chunk that failed reached the files before the failing one, part of it (or none) that
    // one, and none the files after it: every file is cut back to the shortest, so that sample N
    // of each is the same instant. A file that can no longer be read (removed) has nothing to cut.
    std::vector<juce::int64> frames;
    juce::int64 shortest = std::numeric_limits<juce::int64>::max();

    for (const auto& file : closed.files)
    {
        juce::int64 held = -1;
        if (! TakeFileWriter::matchHeaderToData (file.file, nullptr, -1, &held))
            held = -1;
        frames.push_back (held);
        if (held >= 0)
            shortest = juce::jmin (shortest, held);
    }

    for (size_t i = 0; i < closed.files.size(); ++i)
    {
        if (frames[i] < 0)
            continue;

        if (frames[i] > shortest)
            (void) TakeFileWriter::matchHeaderToData (closed.files[i].file, nullptr, shortest);

        closed.files[i].samples = shortest;
    }
}
}
