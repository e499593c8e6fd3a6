#include "engine/TakesOnDisk.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <chrono>
#include <cmath>

#include "engine/IxmlChunk.h"
#include "engine/ThreadRole.h"

TakeFileOnDisk readTakeFile (const juce::File& file)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    TakeFileOnDisk read;
    read.file = file;

    // A file removed since it was listed has no stream (the framework's reader takes none).
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return read;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return read;

    const auto& values = reader->metadataValues;
    read.readable = true;
    read.numChannels = (int) reader->numChannels;
    read.sampleRate = reader->sampleRate;
    read.bitsPerSample = (int) reader->bitsPerSample;
    read.lengthSamples = reader->lengthInSamples;
    read.hasStart = values.containsKey (juce::WavAudioFormat::bwavTimeReference)
                    && daysSinceEpoch (values[juce::WavAudioFormat::bwavOriginationDate]).has_value();
    read.timeReference = values[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
    read.date = values[juce::WavAudioFormat::bwavOriginationDate].trim();

    juce::FileInputStream header (file);
    if (header.openedOk())
        if (const auto text = readIxmlText (header))
            if (const auto fields = parseIxml (*text))
            {
                read.trackName = fields->trackName;
                read.trackNumber = juce::jmax (0, fields->channel);
            }

    return read;
}

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::Array<juce::File> wavs;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.existsAsFile() && file.hasFileExtension ("wav"))
            wavs.add (file);
    wavs.sort();
    return wavs;
}

juce::Array<juce::File> takeFoldersIn (const juce::File& folder)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::Array<juce::File> takes;
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
        if (! wavFilesIn (sub).isEmpty())
            takes.add (sub);
    takes.sort();
    return takes;
}

juce::int64 samplesPerDay (double sampleRate)
{
    return (juce::int64) std::llround (86400.0 * sampleRate);
}

std::optional<juce::int64> daysSinceEpoch (const juce::String& date)
{
    using namespace std::chrono;
    const auto parts = juce::StringArray::fromTokens (date.trim(), "-", {});
    if (parts.size() != 3 || ! date.trim().containsOnly ("0123456789-"))
        return std::nullopt;

    const year_month_day day { year { parts[0].getIntValue() }, month { (unsigned) parts[1].getIntValue() },
                               std::chrono::day { (unsigned) parts[2].getIntValue() } };
    if (! day.ok())
        return std::nullopt;

    return (juce::int64) sys_days { day }.time_since_epoch().count();
}

juce::int64 samplesSinceEpoch (const juce::String& date, juce::int64 timeReference, double sampleRate)
{
    return daysSinceEpoch (date).value_or (0) * samplesPerDay (sampleRate) + timeReference;
}
