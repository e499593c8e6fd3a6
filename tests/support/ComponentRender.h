#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints a component (and its children) into an image with the software renderer, so tests
// can look at pixels without a window.
inline juce::Image renderComponent (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Paints onto a background of the given colour (for widgets that leave areas transparent).
inline juce::Image renderOver (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}
