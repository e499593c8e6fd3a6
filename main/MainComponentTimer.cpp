// The status timer: meters, the disk panel and the counter, each at its own cadence.
#include "main/MainComponent.h"

#include "util/CounterText.h"

void MainComponent::timerCallback()
{
    if (++meterTicks >= meterPasses)
    {
        meterTicks = 0;

        for (int i = 0; i < numInputChannels && i < meters.size(); ++i)
            meters[i]->setLevel (recorder.getLevel (i));
    }

    if (++infoTicks >= diskPanelPasses)
    {
        infoTicks = 0;
        diskPanel.update (recordFolder, recorder.getBytesRecorded(), (float) sampleRateList.getSelectedId(),
                          bitDepthList.getSelectedId(), selectedChannels.size());
    }

    if (++counterTicks >= counterPasses)
    {
        counterTicks = 0;
        refreshCounter();
    }
}

void MainComponent::refreshCounter()
{
    if (recorder.isRecording())
        lastCounterMs = juce::Time::getMillisecondCounter();

    // Between takes the time stands still: nothing to format fifty times a second.
    if (lastCounterMs - recordStartMs == shownElapsedMs)
        return;

    shownElapsedMs = lastCounterMs - recordStartMs;
    const auto text = counterText (recordStartMs, lastCounterMs);

    if (text.isNotEmpty())
        counter.update (text);
}
