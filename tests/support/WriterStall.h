#pragma once

#include <juce_core/juce_core.h>

// Blocks a TimeSliceThread (the recorder's writer thread) until released, as a disk that has
// stopped answering would: nothing buffered reaches the files, and removing a writer waits.
class WriterStall final : public juce::TimeSliceClient
{
public:
    explicit WriterStall (juce::TimeSliceThread& t) : thread (t)
    {
        thread.addTimeSliceClient (this);
        entered.wait (5000);
    }

    ~WriterStall() override
    {
        release();
        thread.removeTimeSliceClient (this);
    }

    void release()
    {
        released = true;
        gate.signal();
    }

    int useTimeSlice() override
    {
        entered.signal();
        if (! released)
            gate.wait (20000);
        return 500;
    }

private:
    juce::TimeSliceThread& thread;
    juce::WaitableEvent entered, gate;
    std::atomic<bool> released { false };
};
