// Takes: starting one, stopping it, and what the engine reports about it.
#include "main/MainComponent.h"

#include "engine/TakeNaming.h"

void MainComponent::setTakeControls (bool takeRunning)
{
    recordButton.setEnabled (! takeRunning);
    stopButton.setEnabled (takeRunning);
    sampleRateList.setEnabled (! takeRunning);
    bitDepthList.setEnabled (! takeRunning);
    deviceList.setEnabled (! takeRunning);
    selectAllBox->setEnabled (! takeRunning);

    for (auto* toggle : channelToggles)
        toggle->setEnabled (! takeRunning);
}

void MainComponent::startRecording()
{
    // Record is disabled while a device opens (the strip is empty): the device is not ours to read.
    if (deviceWorker.isBusy())
        return;

    // What would make the take record nothing is said before anything is touched, and the
    // controls stay as they are.
    auto* device = deviceManager.getCurrentAudioDevice();
    const juce::String folderPath = folderEditor.getText();
    juce::String problem;

    if (device == nullptr)
        problem = "No input device is open. Choose one in the device list.";
    else if (juce::File::createFileWithoutCheckingPath (folderPath).getFullPathName().isEmpty())
        problem = "No recording folder is set. Choose one with \"Change folder\".";
    else if (bitDepthList.getSelectedId() != 16 && bitDepthList.getSelectedId() != 24)
        problem = "No resolution is selected. Choose 16 or 24 bit.";

    if (problem.isNotEmpty())
    {
        prompts->showWarning ("Nothing recorded", problem);
        return;
    }

    setTakeControls (true);

    TakeDescription take;
    take.folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderPath);
    take.prefix = prefixEditor.getText();
    take.sampleRate = device->getCurrentSampleRate();
    take.bitsPerSample = bitDepthList.getSelectedId();

    for (int channel : selectedChannels)
        if (channel < numInputChannels)
            take.channels.push_back (channel);

    // A prefix that is not a plain folder name (from a hand-edited settings file) would put the
    // take somewhere else: refuse it like a folder that cannot be created.
    if (! isSafeTakePrefix (take.folderName()) || ! take.takeFolder().createDirectory())
    {
        prompts->showWarning ("Error", "Unable to write on disk.");
        stopRecording (false);
        return;
    }

    const auto existing = Recorder::existingFiles (take);

    if (! existing.isEmpty())
    {
        if (! prompts->askYesNo ("File(s) already exists.", "Overwrite?"))
        {
            // The channels before the first existing file get their (empty) files, as when the
            // question comes up while the files are being made; the click runs the stop.
            TakeDescription before = take;
            before.channels.clear();
            for (int channel : take.channels)
                if (take.fileFor (channel) != existing.getFirst())
                    before.channels.push_back (channel);
                else
                    break;

            Recorder::makeEmptyFiles (before);
            recordFolder = existing.getFirst();
            stopButton.triggerClick();
            return;
        }
    }

    const auto result = recorder.start (take);
    haltReported = false;
    takeChannels = (int) take.channels.size();

    if (! take.channels.empty())
        recordFolder = take.fileFor (take.channels.back());

    recordStartMs = juce::Time::getMillisecondCounter();
    lastCounterMs = recordStartMs;

    if (! result.failed.isEmpty())
    {
        juce::StringArray paths;
        for (const auto& file : result.failed)
            paths.add (file.getFullPathName());

        prompts->showWarning ("Error", "These files could not be written:\n" + paths.joinIntoString ("\n"));
    }

    if (! result.started)
        stopRecording (false);
}

void MainComponent::stopRecording (bool inBackground)
{
    ++stopsPending;
    recorder.stop();

    if (inBackground)
    {
        closingOverlay.setBounds (getLocalBounds());
        closingOverlay.setVisible (true);
        closingOverlay.toFront (false);
        tooltipWindow.toFront();
    }
    else
    {
        (void) recorder.waitUntilClosed (-1);
    }

    setTakeControls (false);
}

void MainComponent::takeHalted (const TakeHalt& halt)
{
    if (! recorder.isRecording())
        return;

    if (halt.cause == TakeHalt::Cause::overflow)
        prompts->showWarning ("Disk write error",
                              "There was an error while writing on disk.\nMake sure your disk is fast enough to record "
                                  + juce::String (takeChannels) + " channels.");
    else
        prompts->showWarning ("Disk write error",
                              "The recording stopped: writing to\n" + halt.file.getParentDirectory().getFullPathName()
                                  + "\nfailed (" + halt.reason + ").");

    haltReported = true;
    stopRecording (true);
}

void MainComponent::takeClosed (const ClosedTake& closed)
{
    // Audio that failed to reach the disk after Stop (while the files were closed) is said too,
    // unless the take's own failure was reported already.
    juce::StringArray cutShort;
    juce::String reason;
    for (const auto& file : closed.files)
        if (file.cutShort)
        {
            cutShort.add (file.file.getFullPathName());
            reason = file.reason;
        }

    if (! cutShort.isEmpty() && ! haltReported)
        prompts->showWarning ("Files cut short",
                              "The end of the take did not reach these files (" + reason + "):\n" + cutShort.joinIntoString ("\n"));

    if (stopsPending > 0)
        --stopsPending;

    // The overlay goes once the last of the stopped takes has closed its files.
    if (stopsPending == 0)
        closingOverlay.setVisible (false);
}
