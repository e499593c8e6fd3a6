#include "main/TakeFileWriter.h"

TakeFileWriter::TakeFileWriter (std::unique_ptr<juce::AudioFormatWriter> wavWriter, juce::FileOutputStream& fileStream,
                                std::function<void()> onWriteFailure, int syncIntervalMs)
    : juce::AudioFormatWriter (nullptr, wavWriter->getFormatName(), wavWriter->getSampleRate(),
                               (unsigned int) wavWriter->getNumChannels(), (unsigned int) wavWriter->getBitsPerSample()),
      inner (std::move (wavWriter)),
      stream (fileStream),
      onFailure (std::move (onWriteFailure)),
      syncInterval (syncIntervalMs),
      lastSyncMs (juce::Time::getMillisecondCounter())
{
}

TakeFileWriter::~TakeFileWriter()
{
    // Deleting the WAV writer completes the header; then the file goes to the disk.
    inner.reset();
}

bool TakeFileWriter::write (const int** samplesToWrite, int numSamples)
{
    if (inner->write (samplesToWrite, numSamples))
        return true;

    reportFailure();
    return false;
}

bool TakeFileWriter::flush()
{
    if (failed)
        return false;

    if (! inner->flush())
        return false;

    const auto now = juce::Time::getMillisecondCounter();

    if (syncInterval > 0 && now - lastSyncMs >= (juce::uint32) syncInterval)
    {
        lastSyncMs = now;
        stream.flush();   // writes out the stream's buffer and syncs the file to the disk

        if (stream.getStatus().failed())
        {
            reportFailure();
            return false;
        }
    }

    return true;
}

void TakeFileWriter::reportFailure()
{
    if (! failed)
    {
        failed = true;

        if (onFailure)
            onFailure();
    }
}

std::unique_ptr<TakeFileWriter> TakeFileWriter::create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                        std::function<void()> onWriteFailure, int syncIntervalMs)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return nullptr;

    auto& streamRef = *stream;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (wav.createWriterFor (stream.get(), sampleRate, 1,
                                                                             bitsPerSample, {}, 0));
    if (wavWriter == nullptr)
        return nullptr;   // the stream is deleted here; an empty file remains

    stream.release();     // now owned by the WAV writer
    return std::make_unique<TakeFileWriter> (std::move (wavWriter), streamRef, std::move (onWriteFailure), syncIntervalMs);
}
