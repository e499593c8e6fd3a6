// Cost of the audio callback per channel-sample: idle (levels only) and during a take (levels
// plus the copy into each channel's threaded writer), beside a plain memcpy of the same data.
#include <benchmark/benchmark.h>

#include "main/MainComponent.h"
#include "support/ScriptedPrompts.h"
#include "support/TempHome.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

namespace
{

    void fillTone (juce::AudioBuffer<float>& buffer, std::uint64_t frame)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, tone::sample (frame + (std::uint64_t) i, c));
    }

    void callback (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = (int) state.range (1);
        const bool recording = state.range (2) != 0;

        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::vector<TestDeviceDescription> { { "Bench", channels, { 48000.0 } } }));
        (void) manager.initialise (2, 0, nullptr, true);
        auto answers = std::make_shared<ScriptedPrompts::Log>();
        answers->answers.assign (16, true);   // repetitions overwrite the last run's files
        MainComponent recorder (manager, std::make_unique<ScriptedPrompts> (answers));
        recorder.stopTimer();
        recorder.deviceAsioCombo.setSelectedId (1, juce::sendNotificationSync);

        if (recording)
        {
            recorder.checkALL->setToggleState (true, juce::sendNotification);
            recorder.bitsCombo.setSelectedId (24, juce::dontSendNotification);
            recorder.prefixTB.setText ("Bench" + juce::String (channels), false);
            recorder.buttonClicked (&recorder.recordButton);
        }

        juce::AudioBuffer<float> source (channels, block), buffer (channels, block);
        fillTone (source, 0);

        for (auto _ : state)
        {
            state.PauseTiming();
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, source, c, 0, block);
            state.ResumeTiming();
            recorder.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        }

        if (recording && ! recorder.isRecording)
            state.SkipWithError ("the writers overflowed: the figure would be idle cost");

        recorder.stopRecording (false);
        state.counters["ns_per_ch_sample"] = benchmark::Counter ((double) channels * block * 1e-9,
                                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void memcpyFloor (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = (int) state.range (1);
        juce::AudioBuffer<float> source (channels, block), dest (channels, block);
        fillTone (source, 0);

        for (auto _ : state)
        {
            for (int c = 0; c < channels; ++c)
                std::memcpy (dest.getWritePointer (c), source.getReadPointer (c), sizeof (float) * (size_t) block);
            benchmark::ClobberMemory();
        }

        state.counters["ns_per_ch_sample"] = benchmark::Counter ((double) channels * block * 1e-9,
                                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    // Three seconds of audio per run: well inside the writers' five-second buffers.
    void callbackArgs (benchmark::internal::Benchmark* b)
    {
        for (int recording : { 0, 1 })
            for (int channels : { 2, 8, 64, 256 })
                for (int block : { 256, 1024 })
                    b->Args ({ channels, block, recording });
    }
}

BENCHMARK (callback)->Apply (callbackArgs)->Iterations (140)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
BENCHMARK (memcpyFloor)->ArgsProduct ({ { 2, 8, 64, 256 }, { 256, 1024 } })->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    TempHome home;   // the takes go to a temporary home folder
    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
