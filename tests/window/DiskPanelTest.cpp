/*
 * Lays out a DiskPanel, updates it for the system's temporary folder and compares its labels with
 * the lines that diskPanelLines produces from the same figures.
 */
#include <gtest/gtest.h>

#include "present/DiskPanelText.h"
#include "components/DiskPanel.h"

namespace
{
    constexpr juce::int64 MiB = 1024 * 1024;
    constexpr juce::int64 GiB = 1024 * MiB;
}

TEST (DiskPanel, WidgetMeasuresTheVolumeAndPlacesItsLabels)
{
    DiskPanel panel;
    panel.setBounds (10, 490, 780, 50);

    EXPECT_EQ (panel.diskSpaceLabel.getBounds(), juce::Rectangle<int> (2, 3, 200, 20));
    EXPECT_EQ (panel.timeRemainingLabel.getBounds(), juce::Rectangle<int> (2, 30, 250, 20));
    // Right-aligned with a 2 pixel margin: 780 - 2 - 200 = 578.
    EXPECT_EQ (panel.spaceOccupiedLabel.getBounds(), juce::Rectangle<int> (578, 3, 200, 20));
    EXPECT_EQ (panel.spaceOccupiedLabel.getJustificationType(), juce::Justification::centredRight);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    panel.update (folder, 2 * MiB, 48000.0f, 24, 8);

    const auto expected = diskPanelLines (folder.getBytesFreeOnVolume(), 2 * MiB, 48000.0f, 24, 8);
    // Free space can change between the panel's reading and the one above, so only the fixed ends
    // of this text are compared.
    EXPECT_TRUE (panel.diskSpaceLabel.getText().startsWith ("Disk space: "));
    EXPECT_TRUE (panel.diskSpaceLabel.getText().endsWith (" Mb"));
    EXPECT_EQ (panel.spaceOccupiedLabel.getText(), expected.spaceOccupied);
    EXPECT_EQ (panel.spaceOccupiedLabel.getText(), "Space occupied: 2.00 Mb");

}
