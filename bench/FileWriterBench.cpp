// What the crash protection costs the writer thread: ten seconds of 24-bit audio into 64 and
// 128 files, plain, with the WAV header rewritten every half second, and with a sync of every
// file to the disk at each rewrite as well (four times as often as the recorder syncs: an
// upper bound); and the same at 32 bits (IEEE float: a third more bytes, no conversion).
#include <benchmark/benchmark.h>

#include "engine/PcmConversion.h"
#include "engine/TakeFileWriter.h"

namespace
{
    void writeFiles (benchmark::State& state)
    {
        const int files = (int) state.range (0);
        const int mode = (int) state.range (1);   // 0 plain, 1 header rewrites, 2 rewrites and syncs
        const int bits = (int) state.range (2);   // 24-bit PCM or 32-bit float
        constexpr int rate = 48000, chunk = rate / 4, seconds = 10;

        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brivel-bench-files");
        juce::AudioBuffer<float> audio (1, chunk);
        std::vector<int> scratch ((size_t) chunk);
        for (int i = 0; i < chunk; ++i)
            audio.setSample (0, i, (float) ((i * 7919) % 49152 - 32768) / 32768.0f);

        for (auto _ : state)
        {
            state.PauseTiming();
            folder.deleteRecursively();
            folder.createDirectory();
            std::vector<std::unique_ptr<engine::TakeFileWriter>> writers;
            for (int f = 0; f < files; ++f)
            {
                engine::TakeFileWriter::Cadence cadence;
                cadence.headerFlushSamples = mode > 0 ? rate / 2 : 0;
                cadence.syncSamples = mode == 2 ? rate / 2 : 0;
                writers.push_back (engine::TakeFileWriter::create (folder.getChildFile (juce::String (f) + ".wav"), rate, bits, cadence));
            }
            state.ResumeTiming();

            for (int written = 0; written < seconds * rate; written += chunk)
            {
                for (auto& w : writers)
                    w->write (audio.getReadPointer (0), chunk, scratch.data());   // rewrites the header every 0.5 s
            }
            writers.clear();
        }

        folder.deleteRecursively();
        state.counters["files"] = files;
    }
}

BENCHMARK (writeFiles)->ArgsProduct ({ { 64, 128 }, { 0, 1, 2 }, { 24, 32 } })->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

namespace
{
    // Discards what it is given: the conversion alone, with no file under it.
    class NullStream final : public juce::OutputStream
    {
    public:
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override { position = p; return true; }
        void flush() override {}
        bool write (const void*, size_t n) override { position += (juce::int64) n; return true; }

    private:
        juce::int64 position = 0;
    };

    // Nanoseconds per sample from floats to 24-bit PCM: the writer's one pass (range 0 = 0), and
    // the framework's WAV writer fed floats (range 0 = 1: floats to 32-bit integers, then those
    // narrowed to 24 bits), over a quarter second at 48 kHz, as the disk thread converts a chunk;
    // and a 32-bit float file's copy of the floats (range 0 = 2), which the writer makes only on
    // a big-endian machine (on others it writes the floats as they are).
    void convert (benchmark::State& state)
    {
        constexpr int chunk = 12000;
        std::vector<float> samples ((size_t) chunk);
        for (int i = 0; i < chunk; ++i)
            samples[(size_t) i] = (float) ((i * 7919) % 49152 - 32768) / 32768.0f;
        std::vector<juce::uint8> bytes ((size_t) chunk * 4);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> framework (wav.createWriterFor (new NullStream(), 48000.0, 1, 24, {}, 0));
        const float* channels[] = { samples.data() };

        for (auto _ : state)
        {
            if (state.range (0) == 0)
                engine::convertToPcm (samples.data(), bytes.data(), chunk, 24);
            else if (state.range (0) == 2)
                engine::copyFloatsToFile (samples.data(), bytes.data(), chunk);
            else
                framework->writeFromFloatArrays (channels, 1, chunk);
            benchmark::DoNotOptimize (bytes.data());
        }

        state.counters["ns_per_sample"] = benchmark::Counter ((double) chunk * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (convert)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
