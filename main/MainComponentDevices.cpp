// The device list, opening the chosen device, and the per-channel strip.
#include "main/MainComponent.h"

#include "engine/DeviceList.h"
#include "util/StartTrace.h"

// Finds the input devices, opens the chosen one and builds a toggle and a meter for each of its
// inputs. Slow work is posted to deviceWorker as two functions: the first does the device work,
// the second picks up the result and updates the controls. At start the path is findDevices,
// showDevices, refreshAudioDevice, openDevice, deviceOpened, showOpenDevice; a later change of
// device or rate joins it at refreshAudioDevice. The lists are disabled while a device opens, so
// the user can't start a second change meanwhile.
void MainComponent::findDevices (std::shared_future<juce::StringArray> scan)
{
    deviceList.setEnabled (false);
    deviceList.setTextWhenNothingSelected ("Looking for input devices...");

    // Shared by both lambdas, since this method has returned by the time they run: the first fills
    // the list, the second reads it.
    auto found = std::make_shared<juce::StringArray>();
    deviceWorker.post ([&manager = deviceManager, found, scan] { *found = scan.valid() ? scan.get() : listInputDevices (manager); },
                       [this, found] { showDevices (*found); });
}

void MainComponent::showDevices (const juce::StringArray& devices)
{
    traceStart ("devices");
    int id = 0;
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (const auto& device : devices)
        deviceList.addItem (device, ++id);

    deviceList.setTextWhenNoChoicesAvailable ("No input device found: start a JACK server or connect an audio interface");
    deviceList.setTextWhenNothingSelected ({});
    deviceList.setEnabled (true);

    // Selected without notification: onChange would refresh as for a user's choice and clear the
    // saved rate. The call at the end refreshes once, with atStartup set.
    deviceList.setSelectedId (savedDevicePosition, juce::dontSendNotification);

    // Devices come and go: the saved name decides over the saved position. A device that is gone
    // is not replaced by whatever took its place in the list.
    if (savedDeviceName.isNotEmpty())
    {
        // Stays 0 if no name matches, which deselects the saved position too. With saved position
        // 2 and saved name "A" in the list A, B, id 1 wins; among equal names the last one does.
        int found = 0;
        for (int i = 0; i < deviceList.getNumItems(); ++i)
            if (deviceList.getItemText (i) == savedDeviceName)
                found = deviceList.getItemId (i);

        deviceList.setSelectedId (found, juce::dontSendNotification);

        if (found == 0)
            deviceList.setTextWhenNothingSelected ("Saved device not found: " + savedDeviceName);
    }

    refreshAudioDevice (true, false);
}

void MainComponent::refreshAudioDevice (bool atStartup, bool keepRateList)
{
    if (! atStartup && ! keepRateList)
        sampleRateList.clear (juce::sendNotificationAsync);

    channelToggles.clear();
    meters.clear();
    channelPanel.removeAllChildren();
    numInputChannels = 0;
    // With the channel count already 0, this empties the selection and disables recording until
    // the new strip is built.
    updateSelection();

    const int selectedIndex = deviceList.getSelectedItemIndex();
    const juce::String text = selectedIndex >= 0 ? deviceList.getItemText (selectedIndex) : juce::String();
    // Read through the Value because it keeps a saved rate set while the list is still empty;
    // getSelectedId would give 0 for an id without an item.
    const int rate = juce::jmax (0, (int) sampleRateList.getSelectedIdAsValue().getValue());

    // The lists stay still while the device opens; the window goes on drawing and answering.
    const bool rateListWasEnabled = sampleRateList.isEnabled();
    deviceList.setEnabled (false);
    sampleRateList.setEnabled (false);

    openDevice ({ text, rate, keepRateList, rateListWasEnabled }, 0);
}

// Both lambdas copy the request, as the caller's object is gone when they run. An empty name
// closes the current device. The result of opening is ignored here because deviceOpened looks at
// the device manager's state instead.
void MainComponent::openDevice (const DeviceRequest& request, int attempt)
{
    deviceWorker.post ([&manager = deviceManager, request]
                       {
                           if (request.text.isNotEmpty())
                               (void) openInputDevice (manager, DeviceEntry::fromText (request.text), (double) request.rate);
                           else
                               manager.closeAudioDevice();
                       },
                       [this, request, attempt] { deviceOpened (request, attempt, false); });
}

// Each attempt can pass through here twice. Attempt 0 first arrives with waited false and sleeps
// on the worker; if the device is still worth reopening afterwards, openDevice starts attempt 1.
// If the connections came during the sleep, the check fails and the open device is shown as it is.
void MainComponent::deviceOpened (const DeviceRequest& request, int attempt, bool waited)
{
    // An input left without its connection would record silence: the device gets a moment for
    // late connections (on the worker, so the lists stay still), then is opened again.
    if (worthOpeningAgain (deviceManager, attempt))
    {
        if (waited)
            openDevice (request, attempt + 1);
        else
            deviceWorker.post ([] { juce::Thread::sleep (lateConnectionMs); },
                               [this, request, attempt] { deviceOpened (request, attempt, true); });
        return;
    }

    deviceList.setEnabled (true);
    sampleRateList.setEnabled (request.rateListWasEnabled);
    showOpenDevice (request.keepRateList);
}

void MainComponent::showOpenDevice (bool keepRateList)
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        bitDepthList.setEnabled (true);
        numInputChannels = device->getInputChannelNames().size();

        channelViewport.setScrollBarsShown (false, true);
        channelViewport.setScrollBarPosition (true, true);
        channelViewport.setScrollBarThickness (10);

        const double rate = device->getCurrentSampleRate();

        if (! keepRateList)
        {
            for (auto available : device->getAvailableSampleRates())
            {
                // The rate itself is the item's id, so 48000 Hz gets id 48000 and the selected id
                // can be used directly as a rate.
                sampleRateList.addItem (juce::String (available), (int) available);

                if (available == rate)
                    sampleRateList.setSelectedId ((int) available, juce::dontSendNotification);
            }
        }

        sampleRateList.setEnabled (true);

        for (int i = 0; i < numInputChannels; ++i)
        {
            // Each channel takes a column 40 pixels wide: index 2 is captioned "3", its toggle
            // starts at x = 80 and its meter covers 85 to 115.
            const int x = 40 * i;

            auto* toggle = new CheckBox ("cb" + juce::String (i));
            toggle->setButtonText ({});
            toggle->caption = juce::String (i + 1);
            toggle->onClick = [this] { updateSelection(); };
            toggle->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
            toggle->setBounds (x, 3, 40, 30);
            channelToggles.add (toggle);
            channelPanel.addAndMakeVisible (toggle);

            auto* meter = new LevelMeter();
            meter->setBounds (x + 5, 45, 30, 130);
            meters.add (meter);
            channelPanel.addAndMakeVisible (meter);
        }

        // This runs after every successful opening, but a JUCE listener list holds the same
        // listener only once, so one click still gives one call.
        selectAllBox->addListener (this);
        mainPanel.addAndMakeVisible (selectAllLabel);
        mainPanel.addAndMakeVisible (*selectAllBox);

        // Must follow the loop, because the panel's width is worked out from the number of
        // toggles.
        layoutChannelArea();
        traceStart ("strip");
    }
    else
    {
        numInputChannels = 0;
        deviceManager.closeAudioDevice();
    }

    updateSelection();
}

void MainComponent::sampleRateChanged()
{
    // The rate list is cleared while another device opens; its notice then has nothing to do.
    if (deviceWorker.isBusy())
        return;

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        // Passing keepRateList leaves the list and the rate just picked in place for the new try
        // at opening.
        refreshAudioDevice (false, true);
        return;
    }

    const int selectedRate = sampleRateList.getSelectedId();

    // Id 0 means no rate is selected; a rate the device already runs at needs no reopening.
    if (selectedRate == 0 || device->getCurrentSampleRate() == (double) selectedRate)
        return;

    refreshAudioDevice (false, true);
}

// Rebuilds the selection from the toggles, as zero-based indices in ascending order: with the
// boxes captioned 1 and 3 ticked it holds 0 and 2. Recording is enabled only if at least one
// channel is left.
void MainComponent::updateSelection()
{
    recordButton.setEnabled (false);
    selectedChannels.clearQuick();

    for (int j = 0; j < numInputChannels; ++j)
        if (j < channelToggles.size() && channelToggles[j]->getToggleState())
            selectedChannels.add (j);

    recordButton.setEnabled (! selectedChannels.isEmpty());
}

void MainComponent::selectAllChannels()
{
    const bool state = selectAllBox->getToggleState();

    // The toggles change silently, so their onClick doesn't rebuild the selection once per
    // channel; the single call below does it for all.
    for (auto* toggle : channelToggles)
        toggle->setToggleState (state, juce::dontSendNotification);

    updateSelection();
}
