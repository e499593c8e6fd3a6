// The status timer: meters, disk-write errors, the overlay, the disk panel and the counter.
#include "main/MainComponent.h"

#include "components/CounterText.h"

void MainComponent::timerCallback()
{
    if (++meterTicks >= 50)
    {
        meterTicks = 0;

        for (int i = 0; i < numInputChannels; ++i)
        {
            const float level = i < channelLevels.size() && channelLevels[i] != nullptr
                                    ? channelLevels[i]->load (std::memory_order_relaxed)
                                    : 0.0f;

            if (i < meters.size() && meters[i] != nullptr)
                meters[i]->setLevel (level);
        }

        if (diskWriteError.exchange (false))
        {
            const int numSlots = (int) writers.size();
            prompts->showWarning ("Disk write error",
                                  "There was an error while writing on disk.\nMake sure your disk is fast enough to record "
                                      + juce::String (numSlots) + " channels.");
            stopRecording (true);
        }

        if (writersReleaseState.load() == 0 && haltOverlay != nullptr && haltOverlay->isVisible())
            haltOverlay->setVisible (false);
    }

    if (++infoTicks >= 500)
    {
        infoTicks = 0;
        infoPanel.update (recordFolder, bytesRecorded.load (std::memory_order_relaxed), (float) SRcombo.getSelectedId(),
                          bitsCombo.getSelectedId(), numSelectedChannels);
    }

    if (++counterTicks >= 20)
    {
        counterTicks = 0;
        refreshCounter();
    }
}

void MainComponent::refreshCounter()
{
    if (isRecording)
        lastCounterMs = juce::Time::getMillisecondCounter();

    const auto text = counterText (recordStartMs, lastCounterMs);

    if (text.isNotEmpty())
        counter.update (text);
}
