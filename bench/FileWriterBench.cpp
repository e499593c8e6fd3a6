// What the crash protection costs the writer thread: ten seconds of 24-bit audio into 64 and
// 128 files, plain, with the WAV header rewritten every half second, and with a sync of every
// file to the disk at each rewrite as well (four times as often as the recorder syncs: an
// upper bound).
#include <benchmark/benchmark.h>

#include "engine/TakeFileWriter.h"

namespace
{
    void writeFiles (benchmark::State& state)
    {
        const int files = (int) state.range (0);
        const int mode = (int) state.range (1);   // 0 plain, 1 header rewrites, 2 rewrites and syncs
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
            std::vector<std::unique_ptr<TakeFileWriter>> writers;
            for (int f = 0; f < files; ++f)
            {
                TakeFileWriter::Cadence cadence;
                cadence.headerFlushSamples = mode > 0 ? rate / 2 : 0;
                cadence.syncSamples = mode == 2 ? rate / 2 : 0;
                writers.push_back (TakeFileWriter::create (folder.getChildFile (juce::String (f) + ".wav"), rate, 24, cadence));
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

BENCHMARK (writeFiles)->ArgsProduct ({ { 64, 128 }, { 0, 1, 2 } })->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
