#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <functional>

// A WAV writer for one track file that
//  - reports a failed write (disk full, I/O error) through onWriteFailure, which the
//    threaded writer above it would otherwise ignore, and
//  - every headerFlushSamples rewrites the WAV header, and every syncIntervalMs also syncs the
//    file to the disk, so a killed process or a power cut loses only the last moments of the
//    take. Both happen on the writer thread, inside write().
// It runs on the writer thread; onWriteFailure must be safe to call from there.
class TakeFileWriter final : public juce::AudioFormatWriter
{
public:
    TakeFileWriter (std::unique_ptr<juce::AudioFormatWriter> wavWriter, juce::FileOutputStream& fileStream,
                    std::function<void()> onWriteFailure, int headerFlushSamples, int syncIntervalMs);
    ~TakeFileWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;
    bool flush() override;

    // The next numSamples samples handed to write() are dropped instead of written: the silence
    // that a take runs through its writers' fresh buffers before it starts. Call it before the
    // writer thread can reach this writer.
    void discardNext (juce::int64 numSamples) noexcept;
    bool hasDiscardedAll() const noexcept;

    // Makes the writer for a track file: nullptr when the file can't be opened or the WAV writer
    // can't be made (then an empty file may remain, as the caller's error report says).
    static std::unique_ptr<TakeFileWriter> create (const juce::File& file, double sampleRate, int bitsPerSample,
                                                   std::function<void()> onWriteFailure,
                                                   int headerFlushSamples, int syncIntervalMs);

    // After a failed write the header can count audio that never reached the disk (it was
    // still in the stream's buffer). Makes the header of a closed RIFF file match the whole
    // frames the file really holds; returns false when the file is not one it can mend.
    static bool matchHeaderToData (const juce::File& file);

private:
    void reportFailure();

    std::unique_ptr<juce::AudioFormatWriter> inner;
    juce::FileOutputStream& stream;
    const juce::File file;
    std::function<void()> onFailure;
    const int flushSamples;
    const int syncInterval;
    juce::int64 samplesSinceFlush = 0;
    std::atomic<juce::int64> samplesToDiscard { 0 };
    juce::uint32 lastSyncMs;
    bool failed = false;
};
