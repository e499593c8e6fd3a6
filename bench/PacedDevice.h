#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/Recorder.h"
#include "support/TestAudioDevice.h"

namespace ceiling
{
    // The name the device thread goes by in /proc, where its CPU time is read.
    inline constexpr const char* deviceThreadName = "Bench Device";

    // A device thread of the bench's own, paced as a sound card's: it starts the engine on the test
    // device, then hands it a block every 1024 frames, on time, carrying the ramp on every channel
    // (it sleeps to each block's deadline on a steady clock). The time of each callback is kept
    // while `measuring` is set.
    class PacedDevice
    {
    public:
        PacedDevice (TestAudioDevice& d, engine::Recorder& r, int channels, size_t maxMeasured);
        ~PacedDevice();

        // Any thread: frames handed to the engine so far.
        std::int64_t getFramesDelivered() const { return framesDelivered.load(); }

        // Message thread: keeps each block's callback time from now until stopMeasuring().
        void startMeasuring();
        void stopMeasuring();

        // Whether the thread got its real-time priority.
        bool isRealtime() const { return realtime.load(); }

        std::vector<double> callbackSeconds;   // while measuring
        std::vector<double> lateSeconds;       // how late each measured block started after its deadline

    private:
        void fill (std::int64_t frame);
        void run();

        TestAudioDevice& device;
        engine::Recorder& recorder;
        const int numChannels;
        std::vector<float> data;
        std::vector<float*> pointers;
        std::atomic<bool> started { false }, quit { false }, measuring { false }, realtime { false };
        std::atomic<std::int64_t> framesDelivered { 0 };
        std::thread thread;
    };
}
