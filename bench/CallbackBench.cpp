// Cost of the engine's audio callback per channel-sample: idle (levels only) and during a take
// (levels plus the copy into each channel's ring), beside a plain memcpy of the same data.
// Figures are per block handed to the callback at the device's pace.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/Recorder.h"
#include "support/TempHome.h"
#include "support/TestAudioDevice.h"
#include "tools/ToneSignal.h"

namespace
{
    // afterSignal: no take; the inputs fell silent long ago (25 s), which leaves a level follower
    // left to itself in subnormal numbers.
    // idleUnwatched, steadyUnwatched: the same as idle and steadyTake where nobody reads the levels
    // (record, and serve with no page open): peaks and clips only.
    enum Phase { idle, steadyTake, freshTake, afterSignal, idleUnwatched, steadyUnwatched };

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
        const int phase = (int) state.range (2);
        const bool recording = phase == steadyTake || phase == freshTake || phase == steadyUnwatched;
        const bool unwatched = phase == idleUnwatched || phase == steadyUnwatched;
        constexpr double rate = 48000.0;

        TestAudioDeviceType type ({ { "Bench", channels, { rate } } });
        std::unique_ptr<TestAudioDevice> device (static_cast<TestAudioDevice*> (type.createDevice ({}, "Bench")));
        juce::BigInteger inputs;
        inputs.setRange (0, channels, true);
        (void) device->open (inputs, {}, rate, block);
        engine::Recorder recorder;
        recorder.setDeviceLossTimeout (0);
        recorder.audioDeviceAboutToStart (device.get());
        if (unwatched)
        {
            recorder.setLevelsAlways (false);
            recorder.setPeakMetering (true);
        }

        if (recording)
        {
            engine::TakeDescription take;
            take.folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
            take.prefix = "Bench" + juce::String (channels);
            for (int c = 0; c < channels; ++c)
                take.channels.push_back (c);
            take.sampleRate = rate;
            take.bitsPerSample = 24;
            (void) recorder.start (take);
        }

        juce::AudioBuffer<float> source (channels, block), buffer (channels, block);
        fillTone (source, 0);

        // Blocks come at the device's pace, as they do from a real device: the disk thread sleeps
        // between its chunks. A take is measured once its five-second rings have wrapped (steady
        // state), or from its first block.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));
        auto due = std::chrono::steady_clock::now();
        const auto runBlock = [&]
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, source, c, 0, block);
            const auto start = std::chrono::steady_clock::now();
            recorder.audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(), channels, nullptr, 0, block, {});
            const auto elapsed = std::chrono::steady_clock::now() - start;
            device->blockStartFrame += block;   // the device's frame clock goes on, as a real one does
            due += period;
            std::this_thread::sleep_until (due);
            return std::chrono::duration<double> (elapsed).count();
        };

        if (phase == steadyTake || phase == steadyUnwatched)
            for (int i = 0; i < (int) std::ceil (5.5 * rate / block); ++i)
                runBlock();

        if (phase == afterSignal)
        {
            for (int i = 0; i < (int) std::ceil (0.25 * rate / block); ++i, device->blockStartFrame += block)
                recorder.audioDeviceIOCallbackWithContext (source.getArrayOfReadPointers(), channels, nullptr, 0, block, {});
            source.clear();
            for (int i = 0; i < (int) std::ceil (25.0 * rate / block); ++i, device->blockStartFrame += block)
                recorder.audioDeviceIOCallbackWithContext (source.getArrayOfReadPointers(), channels, nullptr, 0, block, {});
            due = std::chrono::steady_clock::now();
        }

        double seconds = 0.0;

        for (auto _ : state)
        {
            const double t = runBlock();
            seconds += t;
            state.SetIterationTime (t);
        }

        if (recording && recorder.getOverflowCount() > 0)
            state.SkipWithError ("the rings overflowed: the figure would be idle cost");

        recorder.stop();
        (void) recorder.waitUntilClosed (-1);
        state.counters["ns_per_ch_sample"] = seconds * 1e9 / ((double) state.iterations() * channels * block);
    }

    // The level follower alone over a block already in the cache, per channel-sample: one
    // channel at a time, side by side on four lanes, and on the widest lanes this processor has.
    void levels (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = (int) state.range (1);
        const int lanes = (int) state.range (2);
        juce::AudioBuffer<float> source (channels, block);
        fillTone (source, 0);
        juce::OwnedArray<engine::LevelFollower> followers;
        for (int c = 0; c < channels; ++c)
            followers.add (new engine::LevelFollower (48000.0f));

        for (auto _ : state)
        {
            if (lanes == 1)
                for (int c = 0; c < channels; ++c)
                    followers[c]->process (source.getReadPointer (c), block);
            else
                engine::followLevels (followers.getRawDataPointer(), source.getArrayOfReadPointers(), channels, block, lanes > 4);
            benchmark::DoNotOptimize (followers[0]->envelope);
        }

        state.counters["ns_per_ch_sample"] = benchmark::Counter ((double) channels * block * 1e-9,
                                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    // The level follower on silence from a level already sunk into subnormal numbers, as the
    // callback used to leave it on an input that fell silent: with the processor's flush of
    // subnormals to zero off (lanes as in `levels`) and on (what the callback now sets).
    void levelsOnSubnormals (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = (int) state.range (1);
        const bool flushed = state.range (2) != 0;
        juce::AudioBuffer<float> silence (channels, block);
        silence.clear();
        juce::OwnedArray<engine::LevelFollower> followers;
        for (int c = 0; c < channels; ++c)
            followers.add (new engine::LevelFollower (48000.0f));

        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (flushed)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();

        for (auto _ : state)
        {
            state.PauseTiming();
            for (auto* follower : followers)
                follower->envelope = 1.0e-39f;   // subnormal
            state.ResumeTiming();
            engine::followLevels (followers.getRawDataPointer(), silence.getArrayOfReadPointers(), channels, block, true);
            benchmark::DoNotOptimize (followers[0]->envelope);
        }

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

    void callbackArgs (benchmark::internal::Benchmark* b)
    {
        for (int phase : { idle, steadyTake, freshTake, idleUnwatched, steadyUnwatched })
            for (int channels : { 2, 8, 64, 256 })
                for (int block : { 256, 1024 })
                    b->Args ({ channels, block, phase });

        for (int channels : { 64, 256 })
            b->Args ({ channels, 256, afterSignal });
    }
}

// 200 blocks per case: about 1 s of audio at 256 samples a block, 4 s at 1024 (a fresh take
// stays inside its rings' first five seconds).
BENCHMARK (callback)->Apply (callbackArgs)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (levels)->ArgsProduct ({ { 2, 8, 64, 256 }, { 1024 }, { 1, 4, 8 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (levelsOnSubnormals)->ArgsProduct ({ { 64, 256 }, { 256 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (memcpyFloor)->ArgsProduct ({ { 2, 8, 64, 256 }, { 256, 1024 } })->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    TempHome home;   // the takes go to a temporary home folder
    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;   // the message manager only
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
