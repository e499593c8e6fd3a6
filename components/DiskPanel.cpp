/*
 * Turns a take's location, size and format into three lines of text. Nothing is refreshed by
 * itself: the labels keep their last text until update() is called again, which asks the volume
 * for its free space each time.
 */
#include "components/DiskPanel.h"

#include "present/DiskPanelText.h"

DiskPanel::DiskPanel()
{
    addAndMakeVisible (diskSpaceLabel);
    addAndMakeVisible (timeRemainingLabel);
    spaceOccupiedLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (spaceOccupiedLabel);
}

DiskPanel::~DiskPanel() = default;

void DiskPanel::update (juce::File newLocation, juce::int64 newBytesOccupied, float newSampleRate,
                            int newBitDepth, int newNumChannels)
{
    location = newLocation;
    bytesOccupied = newBytesOccupied;
    sampleRate = newSampleRate;
    bitDepth = newBitDepth;
    numChannels = newNumChannels;

    // Keeps a negative figure out of the texts, where it counts as no space left.
    const juce::int64 freeBytes = juce::jmax ((juce::int64) 0, location.getBytesFreeOnVolume());
    const auto lines = diskPanelLines (freeBytes, bytesOccupied, sampleRate, bitDepth, numChannels);

    diskSpaceLabel.setText (lines.diskSpace, juce::dontSendNotification);
    timeRemainingLabel.setText (lines.timeRemaining, juce::dontSendNotification);
    spaceOccupiedLabel.setText (lines.spaceOccupied, juce::dontSendNotification);
}

void DiskPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void DiskPanel::resized()
{
    diskSpaceLabel.setBounds (2, 3, 200, 20);
    timeRemainingLabel.setBounds (2, 30, 250, 20);
    // Follows the right edge: at a width of 600 it spans 398 to 598, leaving the 2 pixels that the
    // left labels have.
    spaceOccupiedLabel.setBounds (getWidth() - 202, diskSpaceLabel.getY(), 200, 20);
}
