#include "engine/Take.h"

#include <limits>

#include "engine/TakeNaming.h"

namespace
{
    constexpr int minimumChunkSamples = 8192;
}

Take::Take (int numFiles, int ringSamples, int chunk)
    : rings (numFiles, ringSamples),
      chunkSamples (chunk),
      scratch ((size_t) juce::jmax (chunk, ringSamples))
{
}

std::unique_ptr<Take> Take::create (const TakeDescription& description, TakeStart& result)
{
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
        return nullptr;

    auto take = std::make_unique<Take> ((int) writers.size(), juce::jmax (chunk, (int) (rate * ringSeconds)), chunk);
    take->inputs = std::move (inputs);
    take->writers = std::move (writers);
    take->lengthSamples = juce::jmax ((juce::int64) 0, description.lengthSamples);
    return take;
}

std::optional<TakeHalt> Take::drain (bool everything)
{
    std::optional<TakeHalt> halt;

    for (;;)
    {
        const int ready = rings.getNumReady();

        if (ready == 0 || (! everything && ready < chunkSamples))
            return halt;

        const int n = juce::jmin (ready, (int) scratch.size());

        if (! writeFailed)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            rings.prepareToRead (n, start1, size1, start2, size2);

            for (size_t k = 0; k < writers.size(); ++k)
            {
                auto& writer = *writers[k];
                const float* ring = rings.channel ((int) k);

                if (! writer.write (ring + start1, size1, scratch.data())
                    || (size2 > 0 && ! writer.write (ring + start2, size2, scratch.data())))
                {
                    // The files end together at the last chunk that reached them all; the
                    // audio thread records nothing more into this take.
                    writeFailed = true;
                    failureReason = writer.getFailureReason();
                    halted.store (true);

                    if (! overflowed.load() && ! stopRequested.load())
                    {
                        halt.emplace();
                        halt->cause = TakeHalt::Cause::writeFailed;
                        halt->numFiles = (int) writers.size();
                        halt->file = writer.getFile();
                        halt->reason = writer.getFailureReason();
                    }
                    break;
                }
            }
        }

        rings.finishedRead (n);
    }
}

ClosedTake Take::close()
{
    (void) drain (true);

    ClosedTake closed;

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
