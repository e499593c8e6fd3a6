// libFuzzer target: any bytes as a WAV file the program did not write, read as the takes list and
// align read one: its chunks walked, its bext and iXML chunks read and parsed, and its audio read
// at its start and at its end. Every read must stay within the bytes given, end, and allocate
// nothing near what a chunk claims (-rss_limit_mb and -malloc_limit_mb catch that).
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/IxmlChunk.h"
#include "engine/WavChunks.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    const auto layout = engine::readWavLayout (*stream);
    if (! layout.readable())
        return 0;

    (void) engine::readBextFields (*stream, layout);
    if (const auto text = engine::readIxmlText (*stream, layout))
        (void) engine::parseIxml (*text);

    engine::WavFileReader reader (std::move (stream), layout);
    constexpr int frames = 4096;
    const int channels = juce::jmin ((int) reader.numChannels, 8);
    juce::HeapBlock<int> samples ((size_t) frames * (size_t) channels);
    int* into[8] {};
    for (int c = 0; c < channels; ++c)
        into[c] = samples.get() + (size_t) c * frames;
    (void) reader.read (into, channels, 0, frames, false);
    (void) reader.read (into, channels, reader.lengthInSamples - frames / 2, frames, false);
    return 0;
}
