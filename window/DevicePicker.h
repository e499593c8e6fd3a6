#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <future>
#include <memory>

#include "engine/DeviceWorker.h"

// The device the start opens, as an index into the devices found (-1: none). The saved name
// decides over the saved position (a list combo id, one more than the index): devices come and
// go, and a device that is gone is not replaced by whatever took its place in the list. Settings
// saved without a name go by the position. Any thread.
int savedDeviceIndex (const juce::StringArray& devices, const juce::String& savedName, int savedPosition);

// The device picker: the input device, sample rate and bit depth lists. Devices are listed and
// opened on the device worker's thread; until its job is done, nothing here touches the device
// manager, and the lists stay still while the window goes on drawing and answering. Message
// thread.
//
// A saved device that is not found at the start (its server not up yet, or not reachable for a
// moment on a busy machine) is looked for again every second, and opened as at the start once it
// is there, until the user picks a device.
class DevicePicker final : public juce::Component,
                           private juce::Timer
{
public:
    explicit DevicePicker (juce::AudioDeviceManager& deviceManager);
    ~DevicePicker() override;

    // Lists the devices (a scan already under way may be handed over) and opens the saved one
    // right after on the worker's thread, while the list is filled in here.
    void findDevices (std::shared_future<juce::StringArray> scan);

    // The saved settings' choices, applied before the list is in.
    void setSavedDevicePosition (int position) { savedDevicePosition = position; }
    void setSavedDeviceName (const juce::String& name) { savedDeviceName = name; }
    void setSampleRateId (int rate);
    void setBitDepth (int bits);

    // Called before the open device is closed for another, and once the chosen device is open
    // (nullptr when none could be).
    std::function<void()> onDeviceClosing;
    std::function<void (juce::AudioIODevice*)> onDeviceOpen;

    // True while a device is being listed or opened.
    bool isBusy() const noexcept { return worker.isBusy(); }

    // Waits for a device still opening, and opens nothing more.
    void stop() { worker.stop(); }

    // No list can change while a take runs.
    void setEnabledForTake (bool takeRunning);

    int getDeviceId() const { return deviceList.getSelectedId(); }
    juce::String getDeviceText() const { return deviceList.getText(); }
    int getSampleRateId() const { return sampleRateList.getSelectedId(); }
    int getBitDepth() const { return bitDepthList.getSelectedId(); }

    void resized() override;

private:
    struct DeviceRequest
    {
        juce::String text;            // "Type - Name" as listed; empty: no device
        int rate = 0;                 // 0: the device's choice
        bool keepRateList = false;
        bool rateListWasEnabled = false;
    };

    void showDevices (const juce::StringArray& devices, int savedIndex);
    void refreshAudioDevice (bool keepRateList);
    // The request's text may be filled in by a job posted before, which runs first.
    void openDevice (std::shared_ptr<const DeviceRequest> request);
    void deviceOpened (const DeviceRequest& request);
    void showOpenDevice (bool keepRateList);
    void sampleRateChanged();
    void lookForSavedDevice (const juce::StringArray& devices, int savedIndex);
    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;
    engine::DeviceWorker worker;
    int savedDevicePosition = 0;      // the saved settings' choice, applied once the list is in
    juce::String savedDeviceName;
    juce::StringArray listed;         // the devices in deviceList, as last found
    static constexpr int savedDeviceRetryMs = 1000;

    juce::Label deviceLabel, sampleRateLabel, bitDepthLabel;
    juce::ComboBox deviceList, sampleRateList, bitDepthList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicePicker)
};
