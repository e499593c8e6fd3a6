#pragma once

#include <juce_core/juce_core.h>

#include "engine/BroadcastWave.h"
#include "engine/ThreadRole.h"

namespace engine
{
// What a device that knows its own frame clock tells the engine about each block, beyond the
// samples: the device frame the block starts at, and which inputs have a connection. Devices
// without it (the framework's own) are taken to deliver every frame and every input.
class DeviceTimeline
{
public:
    virtual ~DeviceTimeline() = default;

    // Audio thread, inside the callback: the device frame at which this block's first sample was
    // captured. It counts up without wrapping; a jump past the last block's end is frames the
    // device could not deliver.
    virtual juce::int64 getBlockStartFrame() const noexcept = 0;

    // Audio thread, inside the callback: whether an input has a connection now. An input without
    // one is delivered as silence, in its own place.
    virtual bool isInputConnected (int input) const noexcept = 0;

    // Audio thread, inside the callback: the wall-clock time of this block's first frame
    // (microseconds since 1970 on the system's clock) as the device's own clock gives it, the same
    // for every client of a sound server (JACK: the server's time of the cycle). False when the
    // device can't tell: the engine then learns it from when the blocks arrive.
    virtual bool getBlockStartTime (juce::int64& microsSinceEpoch) const noexcept
    {
        BRIVEL_ASSERT_AUDIO_THREAD
        (void) microsSinceEpoch;
        return false;
    }

    // Audio thread: whether getBlockStartTime() tells (then the engine need not learn the time).
    virtual bool tellsBlockStartTimes() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return false; }

    // Audio thread, inside the callback: when this block arrived, in microseconds since 1970 on
    // the system's clock. Only a test's device, whose blocks arrive when the test says, tells
    // anything but the time now.
    virtual juce::int64 getBlockArrivalMicros() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return wallClockMicros(); }

    // Audio thread, inside the callback: when this block arrived on the system's millisecond
    // counter (juce::Time::getMillisecondCounter, which no clock step moves), from which the time
    // between two blocks is read. Only a test's device, whose clock the test drives, tells
    // anything but the counter now.
    virtual juce::uint32 getBlockArrivalMilliseconds() const noexcept { BRIVEL_ASSERT_AUDIO_THREAD return juce::Time::getMillisecondCounter(); }

    // True for a device that tells its callback (audioDeviceError) when it has ended for good
    // (its sound server died). Such a device may also stall a while and go on (a JACK server
    // waiting out a client that crashed); its silence alone is not taken as its end.
    virtual bool tellsItsEnd() const noexcept { return false; }
};
}
