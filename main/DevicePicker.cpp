/*
 * Lets the user choose an input device, its sample rate and a bit depth, and opens the device
 * through a worker. findDevices() fills the device list, showDevices() restores the saved choice,
 * and from there startup and user changes alike go through refreshAudioDevice(), which takes the
 * choices from the lists and posts the opening. When that ends, deviceOpened() unlocks the lists
 * and showOpenDevice() fills in the rates and tells the owner through onDeviceOpen. The device and
 * rate lists are disabled while a device opens, and the item ids of the rate and depth lists are
 * the values themselves.
 */
#include "main/DevicePicker.h"

#include <BuildSettings.h>
#include <cstdio>
#include <memory>

#include "engine/DeviceList.h"
#include "main/WindowLayout.h"
#include "util/StartTrace.h"

using namespace WindowLayout;

DevicePicker::DevicePicker (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold));
    deviceLabel.setText ("Select device:", juce::dontSendNotification);
    addAndMakeVisible (deviceLabel);

    sampleRateList.onChange = [this] { sampleRateChanged(); };
    // Stays disabled until showOpenDevice() finds an open device; the same goes for the bit depth
    // list.
    sampleRateList.setEnabled (false);
    addAndMakeVisible (sampleRateList);

    bitDepthList.addItem ("16 bit", 16);
    bitDepthList.addItem ("24 bit", 24);
    bitDepthList.setSelectedId (16, juce::dontSendNotification);
    bitDepthList.setEnabled (false);
    addAndMakeVisible (bitDepthList);

    sampleRateLabel.setText ("SampleRate", juce::dontSendNotification);
    addAndMakeVisible (sampleRateLabel);
    bitDepthLabel.setText ("Resolution", juce::dontSendNotification);
    addAndMakeVisible (bitDepthLabel);

    // Runs for the user's own choice: the code here selects devices with dontSendNotification, so
    // restoring the saved device doesn't open it twice.
    deviceList.onChange = [this] { refreshAudioDevice (false, false); };
    addAndMakeVisible (deviceList);

    deviceLabel.setComponentID ("selectDeviceLabel");
    deviceList.setComponentID ("deviceList");
    sampleRateLabel.setComponentID ("sampleRateLabel");
    sampleRateList.setComponentID ("sampleRateList");
    bitDepthLabel.setComponentID ("bitsLabel");
    bitDepthList.setComponentID ("bitDepthList");
}

// The functions posted to the worker use this component and the device manager, so the worker is
// stopped before the members go.
DevicePicker::~DevicePicker()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    worker.stop();
}

void DevicePicker::resized()
{
    auto captions = getLocalBounds().removeFromTop (rowHeight);
    auto lists = getLocalBounds().removeFromBottom (rowHeight);

    deviceLabel.setBounds (captions.removeFromLeft (listWidth));
    // Skips to the rate list's left edge: with a device list 300 wide, lists of 100 and a gap of
    // 10, the captions lose 100 + 210, the lists 300 + 10.
    captions.removeFromLeft (deviceListWidth - listWidth + gap);
    deviceList.setBounds (lists.removeFromLeft (deviceListWidth));
    lists.removeFromLeft (gap);

    sampleRateList.setBounds (lists.removeFromLeft (listWidth));
    sampleRateLabel.setBounds (captions.removeFromLeft (listWidth));
    lists.removeFromLeft (gap);
    captions.removeFromLeft (gap);

    bitDepthList.setBounds (lists.removeFromLeft (listWidth));
    bitDepthLabel.setBounds (captions.removeFromLeft (listWidth));
}

void DevicePicker::setSampleRateId (int rate)
{
    sampleRateList.setSelectedId (rate, juce::dontSendNotification);
}

void DevicePicker::setBitDepth (int bits)
{
    bitDepthList.setSelectedId (bits, juce::dontSendNotification);
}

void DevicePicker::setEnabledForTake (bool takeRunning)
{
    sampleRateList.setEnabled (! takeRunning);
    bitDepthList.setEnabled (! takeRunning);
    deviceList.setEnabled (! takeRunning);
}

void DevicePicker::findDevices (std::shared_future<juce::StringArray> scan)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceList.setEnabled (false);
    deviceList.setTextWhenNothingSelected ("Looking for input devices...");

    // Shared by both functions, as the list must outlive this call. A scan already under way is
    // waited for in the posted work, not here.
    auto found = std::make_shared<juce::StringArray>();
    worker.post ([&manager = deviceManager, found, scan] { *found = scan.valid() ? scan.get() : listInputDevices (manager); },
                 [this, found] { showDevices (*found); });
}

void DevicePicker::showDevices (const juce::StringArray& devices)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    traceStart ("devices");
    // Ids count from 1 because a ComboBox takes 0 as nothing selected; a saved position of 1 is
    // thus the first device.
    int id = 0;
    for (const auto& device : devices)
        deviceList.addItem (device, ++id);

    deviceList.setTextWhenNoChoicesAvailable ("No input device found: start a JACK server or connect an audio interface");
    deviceList.setTextWhenNothingSelected ({});
    deviceList.setEnabled (true);

    deviceList.setSelectedId (savedDevicePosition, juce::dontSendNotification);

    // Devices come and go: the saved name decides over the saved position. A device that is gone
    // is not replaced by whatever took its place in the list.
    if (savedDeviceName.isNotEmpty())
    {
        // Stays 0 when no name matches, which clears the selection made by position;
        // refreshAudioDevice() then gets an empty name and the open device is closed. Of equal
        // names the last is taken.
        int found = 0;
        for (int i = 0; i < deviceList.getNumItems(); ++i)
            if (deviceList.getItemText (i) == savedDeviceName)
                found = deviceList.getItemId (i);

        deviceList.setSelectedId (found, juce::dontSendNotification);

        if (found == 0)
        {
            deviceList.setTextWhenNothingSelected ("Saved device not found: " + savedDeviceName);
            std::fprintf (stderr, "%s: the saved device \"%s\" is not among the %d input devices found\n",
                          BuildSettings::programName, savedDeviceName.toRawUTF8(), devices.size());
        }
    }

    refreshAudioDevice (true, false);
}

void DevicePicker::refreshAudioDevice (bool atStartup, bool keepRateList)
{
    // Another device has its own rates. At startup the list is still empty, and clearing it would
    // lose a rate set earlier with setSampleRateId().
    if (! atStartup && ! keepRateList)
        sampleRateList.clear (juce::sendNotificationAsync);

    // Called before the work is posted, so the owner hears of it while the old device is still
    // there.
    if (onDeviceClosing)
        onDeviceClosing();

    const int selectedIndex = deviceList.getSelectedItemIndex();
    const juce::String text = selectedIndex >= 0 ? deviceList.getItemText (selectedIndex) : juce::String();
    // Read after the clearing above, so a newly chosen device is asked for with rate 0. The Value
    // keeps an id that has no item yet, where getSelectedId() would give 0: a rate set before the
    // list is filled gets through.
    const int rate = juce::jmax (0, (int) sampleRateList.getSelectedIdAsValue().getValue());

    // Noted before the list is disabled, for deviceOpened() to put back when no device opens.
    const bool rateListWasEnabled = sampleRateList.isEnabled();
    deviceList.setEnabled (false);
    sampleRateList.setEnabled (false);

    openDevice ({ text, rate, keepRateList, rateListWasEnabled });
}

void DevicePicker::openDevice (const DeviceRequest& request)
{
    // Why a device did not open goes to the standard error too: the window shows no device then.
    auto error = std::make_shared<juce::String>();
    // The request is captured by copy, since the caller's is a temporary. An empty name closes the
    // device.
    worker.post ([&manager = deviceManager, request, error]
                 {
                     if (request.text.isNotEmpty())
                         *error = openInputDevice (manager, DeviceEntry::fromText (request.text), (double) request.rate);
                     else
                         manager.closeAudioDevice();
                 },
                 [this, request, error]
                 {
                     if (error->isNotEmpty())
                         std::fprintf (stderr, "%s: the device \"%s\" could not be opened: %s\n", BuildSettings::programName,
                                       request.text.toRawUTF8(), error->toRawUTF8());
                     deviceOpened (request);
                 });
}

void DevicePicker::deviceOpened (const DeviceRequest& request)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceList.setEnabled (true);
    sampleRateList.setEnabled (request.rateListWasEnabled);
    showOpenDevice (request.keepRateList);
}

void DevicePicker::showOpenDevice (bool keepRateList)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        bitDepthList.setEnabled (true);
        const double rate = device->getCurrentSampleRate();

        if (! keepRateList)
        {
            for (auto available : device->getAvailableSampleRates())
            {
                sampleRateList.addItem (juce::String (available), (int) available);

                if (available == rate)
                    sampleRateList.setSelectedId ((int) available, juce::dontSendNotification);
            }
        }

        sampleRateList.setEnabled (true);
    }
    else
    {
        deviceManager.closeAudioDevice();
    }

    // Called with nullptr when no device is open, so the handler must allow for it.
    if (onDeviceOpen)
        onDeviceOpen (device);
}

void DevicePicker::sampleRateChanged()
{
    // The rate list is cleared while another device opens; its notice then has nothing to do.
    if (worker.isBusy())
        return;

    auto* device = deviceManager.getCurrentAudioDevice();

    // With no device open, choosing a rate tries the selected device again.
    if (device == nullptr)
    {
        refreshAudioDevice (false, true);
        return;
    }

    const int selectedRate = sampleRateList.getSelectedId();

    // Nothing to do for a cleared list (0) or the rate already running. With the device at 48000,
    // choosing 44100 passes and reopens it at 44100, keeping the list.
    if (selectedRate == 0 || device->getCurrentSampleRate() == (double) selectedRate)
        return;

    refreshAudioDevice (false, true);
}
