// The device list, opening the chosen device, and the per-channel strip.
#include "main/MainComponent.h"

#include "engine/DeviceList.h"

void MainComponent::fillDeviceList()
{
    int id = 0;
    for (const auto& device : listInputDevices (deviceManager))
        deviceAsioCombo.addItem (device, ++id);

    deviceAsioCombo.setTextWhenNoChoicesAvailable ("No input device found: start a JACK server or connect an audio interface");
}

void MainComponent::refreshAudioDevice (bool atStartup, bool keepRateList)
{
    if (! atStartup && ! keepRateList)
        SRcombo.clear (juce::sendNotificationAsync);

    channelToggles.clear();
    meters.clear();
    channelPanel.removeAllChildren();

    const int selectedIndex = deviceAsioCombo.getSelectedItemIndex();
    const juce::String text = selectedIndex >= 0 ? deviceAsioCombo.getItemText (selectedIndex) : juce::String();

    if (text.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (text, "-", "");
        const juce::String typeName = tokens[0].trim();
        const juce::String deviceName = text.substring (typeName.length() + 3);

        int rate = (int) SRcombo.getSelectedIdAsValue().getValue();
        if (rate < 1)
            rate = 0;

        (void) openInputDevice (deviceManager, typeName, deviceName, (double) rate);
    }

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        bitsCombo.setEnabled (true);
        numInputChannels = device->getInputChannelNames().size();

        channelViewport.setScrollBarsShown (false, true);
        channelViewport.setScrollBarPosition (true, true);
        channelViewport.setScrollBarThickness (10);

        const double rate = device->getCurrentSampleRate();

        if (! keepRateList)
        {
            for (auto available : device->getAvailableSampleRates())
            {
                SRcombo.addItem (juce::String (available), (int) available);

                if (available == rate)
                    SRcombo.setSelectedId ((int) available, juce::dontSendNotification);
            }
        }

        SRcombo.setEnabled (true);

        for (int i = 0; i < numInputChannels; ++i)
        {
            const int x = 40 * i;

            auto* toggle = new CheckBox ("cb" + juce::String (i));
            toggle->setButtonText ({});
            toggle->caption = juce::String (i + 1);
            toggle->onClick = [this] { updateSelection(); };
            toggle->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
            toggle->setBounds (x, 3, 40, 30);
            channelToggles.add (toggle);
            channelPanel.addAndMakeVisible (toggle);

            auto* meter = new vuMeter2();
            meter->setBounds (x + 5, 45, 30, 130);
            meters.add (meter);
            channelPanel.addAndMakeVisible (meter);
        }

        checkALL->addListener (this);
        mainPanel.addAndMakeVisible (selectAllLabel);
        mainPanel.addAndMakeVisible (*checkALL);

        layoutChannelArea();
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
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        refreshAudioDevice (false, true);
        return;
    }

    const int selectedRate = SRcombo.getSelectedId();

    if (selectedRate == 0 || device->getCurrentSampleRate() == (double) selectedRate)
        return;

    refreshAudioDevice (false, true);
}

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
    const bool state = checkALL->getToggleState();

    for (auto* toggle : channelToggles)
        toggle->setToggleState (state, juce::dontSendNotification);

    updateSelection();
}
