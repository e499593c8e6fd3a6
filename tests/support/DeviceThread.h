#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A test device with a thread of its own, as a sound card's: `pumpBlock` is called on that thread
// over and over (a pause of `pauseMs` after every `blocksPerPause` blocks, at most `maxBlocks`
// blocks) until stop() or the end of the object.
class DeviceThread final
{
public:
    explicit DeviceThread (std::function<void()> pumpBlock, int blocksPerPause = 1, int pauseMs = 5, int maxBlocks = 1000000)
        : thread ([this, pumpBlock = std::move (pumpBlock), blocksPerPause, pauseMs, maxBlocks]
          {
              for (int i = 0; running.load() && i < maxBlocks; ++i)
              {
                  pumpBlock();
                  if ((i + 1) % blocksPerPause == 0)
                      std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
              }
          })
    {
    }

    ~DeviceThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};
