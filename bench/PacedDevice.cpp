/*
 * Plays the part of a sound card for the recorder: a thread of its own makes each block of the
 * ramps, hands it to the recorder's callback and sleeps until the next deadline. The constructor
 * returns once the recorder has been prepared on that thread. startMeasuring and stopMeasuring
 * bracket the stretch whose callback times and lateness are kept; the lists belong to the device
 * thread in between.
 */
#include "bench/PacedDevice.h"

#include <chrono>

#include <pthread.h>
#include <sched.h>

#include "bench/Ramp.h"

namespace ceiling
{
    PacedDevice::PacedDevice (TestAudioDevice& d, engine::Recorder& r, int channels, size_t maxMeasured)
        : device (d), recorder (r), numChannels (channels),
          data ((size_t) channels * blockFrames), pointers ((size_t) channels)
    {
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = data.data() + (size_t) c * blockFrames;
        // The capacity is also the limit run() checks before it adds a figure, so the device
        // thread never allocates here.
        callbackSeconds.reserve (maxMeasured);
        lateSeconds.reserve (maxMeasured);
        thread = std::thread ([this] { run(); });
        while (! started.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    PacedDevice::~PacedDevice()
    {
        quit.store (true);
        thread.join();
        // Only after the join, so that no callback can follow the stop.
        recorder.audioDeviceStopped();
    }

    void PacedDevice::startMeasuring()
    {
        callbackSeconds.clear();
        lateSeconds.clear();
        measuring.store (true);
    }

    void PacedDevice::stopMeasuring()
    {
        measuring.store (false);
        // The device thread may be inside a block that still measures: wait one out.
        const auto frames = framesDelivered.load();
        // Two blocks on from the count just read, the block that was under way has stored its
        // figures: from 10,240 frames it waits for 12,288. The device thread must still be
        // running.
        while (framesDelivered.load() < frames + 2 * blockFrames)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    void PacedDevice::fill (std::int64_t frame)
    {
        constexpr float scale = 1.0f / (float) (1 << 23);
        for (int c = 0; c < numChannels; ++c)
        {
            float* out = pointers[(size_t) c];
            // Worked out from the frame count, so each block carries on where the last one ended.
            std::int64_t v = (rampStart (c) + frame) % period;
            for (int i = 0; i < blockFrames; ++i)
            {
                out[i] = (float) (v - centre) * scale;
                if (++v == period)
                    v = 0;
            }
        }
    }

    void PacedDevice::run()
    {
        pthread_setname_np (pthread_self(), deviceThreadName);
        // A sound card's thread (or a JACK server's) runs at a real-time priority: other
        // programs' work does not hold it up. Without the right to it the thread runs as any.
        sched_param param {};
        param.sched_priority = 70;
        realtime.store (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0);
        recorder.audioDeviceAboutToStart (&device);
        started.store (true);

        const auto blockPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockFrames / rate));
        auto due = std::chrono::steady_clock::now();
        std::int64_t frame = 0;
        const juce::AudioIODeviceCallbackContext context;

        while (! quit.load())
        {
            fill (frame);
            device.blockStartFrame = frame;   // the device's frame clock, as a JACK device tells it
            const auto begin = std::chrono::steady_clock::now();
            recorder.audioDeviceIOCallbackWithContext (pointers.data(), numChannels, nullptr, 0, blockFrames, context);
            const auto end = std::chrono::steady_clock::now();

            if (measuring.load (std::memory_order_relaxed) && callbackSeconds.size() < callbackSeconds.capacity())
            {
                callbackSeconds.push_back (std::chrono::duration<double> (end - begin).count());
                // Taken after fill(), so the lateness includes the making of the signal.
                lateSeconds.push_back (std::chrono::duration<double> (begin - due).count());
            }

            frame += blockFrames;
            framesDelivered.store (frame);
            // Moves on from the last deadline, not from now: a late block doesn't shift the later
            // ones, and after a stall blocks follow without a sleep until the pace is caught up.
            due += blockPeriod;
            std::this_thread::sleep_until (due);
        }
    }
}
