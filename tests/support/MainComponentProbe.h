/*
 * Gives tests direct references to a window's controls and runs its handlers without mouse or
 * timer events. The references are bound once, in the constructor, some from the window's members
 * and the others by a search for a component ID. The channel columns are instead looked up at each
 * call, so they follow a panel whose children change. The window must outlive the probe, which
 * owns nothing.
 */
#pragma once

#include "window/MainComponent.h"

// The tests' hands on the window: its controls, found in the window's component tree by their
// IDs, and the actions a click or the status timer would run.
class MainComponentProbe
{
public:
    // `c` has to be bound first, since find() searches from it. Members are initialised in the
    // order of their declaration, not of this list, so `c` must also stay declared ahead of the
    // controls.
    explicit MainComponentProbe (MainComponent& component)
        : c (component),
          deviceList (find<juce::ComboBox> ("deviceList")),
          sampleRateList (find<juce::ComboBox> ("sampleRateList")),
          bitDepthList (find<juce::ComboBox> ("bitDepthList")),
          prefixEditor (find<juce::TextEditor> ("prefixEditor")),
          folderEditor (find<juce::TextEditor> ("folderEditor")),
          recordButton (c.recordButton),
          stopButton (c.stopButton),
          saveSettingsButton (c.saveSettingsButton),
          changeFolderButton (find<juce::TextButton> ("changeFolderButton")),
          webSiteButton (c.webSiteButton),
          donateButton (c.donateButton),
          selectAllBox (find<CheckBox> ("selectAllBox")),
          diskPanel (find<DiskPanel> ("diskPanel")),
          counter (find<CounterComponent> ("counter")),
          takeEvents (find<juce::TextEditor> ("takeEvents")),
          closingOverlay (c.closingOverlay),
          channelStrip (c.channelStrip),
          channelViewport (find<juce::Viewport> ("channelViewport")),
          channelPanel (find<FilledPanel> ("channelPanel")),
          mainPanel (c.mainPanel),
          selectDeviceLabel (find<juce::Label> ("selectDeviceLabel")),
          selectAllLabel (find<juce::Label> ("selectAllLabel")),
          channelListLabel (find<juce::Label> ("channelListLabel")),
          sampleRateLabel (find<juce::Label> ("sampleRateLabel")),
          bitsLabel (find<juce::Label> ("bitsLabel")),
          prefixLabel (find<juce::Label> ("prefixLabel")),
          pathLabel (find<juce::Label> ("pathLabel")),
          prefixPanel (find<FilledPanel> ("prefixPanel")),
          pathPanel (find<FilledPanel> ("pathPanel")),
          folderPanel (find<FilledPanel> ("folderPanel")),
          folderViewport (find<juce::Viewport> ("folderViewport")),
          mainViewport (c.mainViewport)
    {
    }

    // A click, as the button would run it.
    void buttonClicked (juce::Button* button)
    {
        // The handler runs before this returns, with no mouse event and no look at whether the
        // button is enabled or visible. A button without a handler does nothing.
        if (button->onClick != nullptr)
            button->onClick();
    }

    // Runs one tick at once on the caller's thread, whether or not the timer is running.
    void timerCallback() { c.timerCallback(); }
    void stopRecording (bool inBackground) { c.stopRecording (inBackground); }
    void stopTimer() { c.stopTimer(); }
    bool isTimerRunning() const { return c.isTimerRunning(); }
    int getTimerInterval() const { return c.getTimerInterval(); }
    bool devicesBusy() const { return c.devicePicker.isBusy(); }
    // A reference to the window's own value, so a later change of folder shows through it.
    const juce::File& recordFolder() const { return c.recordFolder; }
    juce::Array<int> selectedChannels() const { return c.channelStrip.getSelectedChannels(); }

    // The running take started at startMs on the millisecond counter.
    void setTakeStart (juce::uint32 startMs) { c.statusArea.takeStarted (startMs); }

    // The strip's columns as they are now, in channel order.
    juce::Array<CheckBox*> channelToggles() const { return childrenOfType<CheckBox>(); }
    // Counted from the check boxes on the panel, not asked of the device: eight boxes there give
    // 8.
    int numInputChannels() const { return channelToggles().size(); }
    juce::Array<LevelMeter*> meters() const { return childrenOfType<LevelMeter>(); }

    MainComponent& c;
    juce::ComboBox& deviceList;
    juce::ComboBox& sampleRateList;
    juce::ComboBox& bitDepthList;
    juce::TextEditor& prefixEditor;
    juce::TextEditor& folderEditor;
    juce::TextButton& recordButton;
    juce::TextButton& stopButton;
    juce::TextButton& saveSettingsButton;
    juce::TextButton& changeFolderButton;
    juce::ImageButton& webSiteButton;
    juce::ImageButton& donateButton;
    CheckBox& selectAllBox;
    DiskPanel& diskPanel;
    CounterComponent& counter;
    juce::TextEditor& takeEvents;
    ClosingOverlay& closingOverlay;
    ChannelStrip& channelStrip;
    juce::Viewport& channelViewport;
    // childrenOfType() looks here, so a column's box or meter is found only as a direct child of
    // this panel.
    FilledPanel& channelPanel;
    FilledPanel& mainPanel;
    juce::Label& selectDeviceLabel;
    juce::Label& selectAllLabel;
    juce::Label& channelListLabel;
    juce::Label& sampleRateLabel;
    juce::Label& bitsLabel;
    juce::Label& prefixLabel;
    juce::Label& pathLabel;
    FilledPanel& prefixPanel;
    FilledPanel& pathPanel;
    FilledPanel& folderPanel;
    juce::Viewport& folderViewport;
    juce::Viewport& mainViewport;

private:
    // Searches depth first: a child is tested, then everything below it, then its next sibling.
    // Where two components share an ID, the first in that order wins. The ID of `parent` itself is
    // not tested; nullptr means that nothing below it matched.
    static juce::Component* findIn (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findIn (*child, id))
                return found;
        }
        return nullptr;
    }

    template <typename ComponentType>
    ComponentType& find (const juce::String& id)
    {
        // The cast gives nullptr both for an ID that is not found and for a component of another
        // type. Each ID asked for must therefore exist, with its type, by the time the probe is
        // made.
        auto* found = dynamic_cast<ComponentType*> (findIn (c, id));
        jassert (found != nullptr);
        return *found;
    }

    // Direct children only, in the panel's child order; types derived from ComponentType match
    // too. The array is a snapshot of pointers that the caller does not own: ask again after the
    // columns may have been rebuilt.
    template <typename ComponentType>
    juce::Array<ComponentType*> childrenOfType() const
    {
        juce::Array<ComponentType*> found;
        for (auto* child : channelPanel.getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                found.add (typed);
        return found;
    }
};
