#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "components/CheckBox.h"
#include "components/FilledPanel.h"
#include "components/LevelMeter.h"

namespace engine { class Recorder; }

// The channel strip: one column per input of the open device, a toggle over a level meter, in a
// scrolling row, with "Select all" under it. Message thread.
class ChannelStrip final : public juce::Component
{
public:
    ChannelStrip();

    // A column per input (the strip is emptied first); "Select all" shows from the first device on.
    void showInputs (int numInputs);
    void clear();

    // The ticked inputs, 0-based, ascending.
    juce::Array<int> getSelectedChannels() const;

    // Called when a tick changes the selection.
    std::function<void()> onSelectionChanged;

    // The ticks cannot change while a take runs.
    void setEnabledForTake (bool takeRunning);

    // Each meter shows its input's level now.
    void showLevels (const engine::Recorder& recorder);

    void resized() override;

private:
    void selectAll();

    juce::Label caption, selectAllLabel;
    juce::Viewport viewport;
    FilledPanel columns;
    juce::OwnedArray<CheckBox> toggles;
    juce::OwnedArray<LevelMeter> meters;
    CheckBox selectAllBox { "checkALL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
