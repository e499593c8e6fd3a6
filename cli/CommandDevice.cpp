#include "cli/CommandDevice.h"

#include <cstdio>
#include <cstdlib>

#include "cli/CommandWords.h"
#include "engine/DeviceList.h"
#include "engine/ThreadRole.h"

namespace cli
{
    CommandDevice::CommandDevice (juce::AudioDeviceManager& m) : manager (m) {}

    CommandDevice::~CommandDevice()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        if (attached != nullptr)
            manager.removeAudioCallback (attached);
        if (opened)
            manager.closeAudioDevice();
    }

    int CommandDevice::choose (const juce::String& device, const juce::String& channels, const juce::String& rate,
                               const std::function<bool()>& stop)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        auto result = chooseDevice (manager, device, channels, rate, stop);
        if (const auto* refusal = std::get_if<DeviceRefusal> (&result))
        {
            switch (refusal->kind)
            {
                case DeviceRefusal::Kind::stopped:
                    return interruptedBeforeTheTake();
                case DeviceRefusal::Kind::badRequest:
                    return refuse (refusal->message);
                case DeviceRefusal::Kind::noDevice:
                    break;
            }
            printError (refusal->message);
            return deviceError;
        }

        choice = std::get<ChosenDevice> (std::move (result));
        return ok;
    }

    int CommandDevice::open()
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        const auto reason = engine::openInputDevice (manager, choice.device.entry, choice.rate);
        opened = manager.getCurrentAudioDevice() != nullptr;
        if (reason.isNotEmpty() || ! opened)
        {
            printError ("the device \"" + choice.device.entry.text() + "\" could not be opened"
                        + (reason.isNotEmpty() ? ": " + reason : juce::String()));
            return deviceError;
        }
        return ok;
    }

    juce::AudioIODevice& CommandDevice::device() const
    {
        jassert (opened);
        return *manager.getCurrentAudioDevice();
    }

    void CommandDevice::attach (juce::AudioIODeviceCallback& recorder)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        jassert (opened && attached == nullptr);
        manager.addAudioCallback (&recorder);
        attached = &recorder;
    }

    void CommandDevice::endNowIfStalled (const engine::Recorder& recorder, int status)
    {
        BRIVEL_ASSERT_MESSAGE_THREAD
        constexpr juce::uint32 stalledMs = 1000;
        if (attached == nullptr || ! opened || recorder.hasDeviceEnded())
            return;

        // A device that called back lately may have been stopped just now (a quit signal right
        // after its server was stopped): it is watched until it calls back again or has not for
        // stalledMs, so that the answer does not hang on when the program happens to end.
        // (A block stamped between the counter's read and the block's would show as some 49 days.)
        const auto sinceLastBlock = [&recorder] { const auto ms = recorder.getMillisecondsSinceLastBlock(); return ms > 0x80000000u ? 0u : ms; };
        const auto deadline = juce::Time::getMillisecondCounter() + stalledMs + 200;
        for (auto last = sinceLastBlock(); last < stalledMs;)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return;   // blocks come too often to be told apart: it goes on
            juce::Thread::sleep (10);
            const auto now = sinceLastBlock();
            if (now < last)
                return;   // a new block: it goes on, and closes as usual
            last = now;
        }

        printError ("the device \"" + choice.device.entry.text() + "\" has stopped calling back: ending without closing it");
        std::fflush (nullptr);
        std::_Exit (status);
    }
}
