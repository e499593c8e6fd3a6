#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Disk panel: free space, recording time left, and the sample data written by the take.
class DiskPanel final : public juce::Component
{
public:
    DiskPanel();
    ~DiskPanel() override;

    void update (juce::File newLocation, juce::int64 newBytesOccupied, float newSampleRate,
                 int newBitDepth, int newNumChannels);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::File location;
    juce::int64 bytesOccupied = 0;
    float sampleRate = 0.0f;
    int bitDepth = 0;
    int numChannels = 0;
    juce::Colour backgroundColour { 0x00000000 };
    juce::Label diskSpaceLabel;
    juce::Label timeRemainingLabel;
    juce::Label spaceOccupiedLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiskPanel)
};
