#include "components/HoverTooltips.h"

HoverTooltips::HoverTooltips (juce::Component& h)
    : host (h)
{
    host.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    cancelPendingUpdate();
    host.removeMouseListener (this);
}

void HoverTooltips::toFront()
{
    if (window != nullptr)
        window->toFront (false);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    if (window != nullptr)
        return;

    // Added to the host as a hidden child: it shows itself over the component it describes.
    window = std::make_unique<juce::TooltipWindow> (&host);
    window->toFront (false);
}

// The exit is still being delivered (possibly to the tooltip window itself): the window goes
// once it is over, if the pointer has not come back by then.
void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    if (window != nullptr && ! pointerOverHost())
        triggerAsyncUpdate();
}

void HoverTooltips::handleAsyncUpdate()
{
    if (! pointerOverHost())
        window.reset();
}

bool HoverTooltips::pointerOverHost() const
{
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return under != nullptr && (under == &host || host.isParentOf (under));
}
