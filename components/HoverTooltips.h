#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// Tooltips for the components inside one host, shown by the framework's tooltip window, which
// lives only while the pointer is over the host. That window asks the X server where the pointer
// is about eighteen times a second for as long as it exists (its own poll and the desktop's);
// a recorder left open all day while the pointer is elsewhere need not pay for that.
//
// Message thread only.
class HoverTooltips final : private juce::MouseListener,
                            private juce::AsyncUpdater
{
public:
    explicit HoverTooltips (juce::Component& host);
    ~HoverTooltips() override;

    // Brings the tooltip window (if any) in front of the host's other children.
    void toFront();

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;

    bool pointerOverHost() const;

    juce::Component& host;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
};
