/*
 * Covers the component's whole area with a single colour on each paint.
 */
#include "components/FilledPanel.h"

FilledPanel::~FilledPanel() = default;

void FilledPanel::paint (juce::Graphics& g)
{
    g.setColour (fillColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()));
}
