// Takes: starting one (folders, files, writers), stopping it, and releasing its writers.
#include "main/MainComponent.h"

#include <algorithm>

#include "main/TakeFileWriter.h"
#include "main/TakeNaming.h"

void MainComponent::startRecording()
{
    recordButton.setEnabled (false);
    stopButton.setEnabled (true);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    deviceAsioCombo.setEnabled (false);
    checkALL->setEnabled (false);

    bytesRecorded = 0;

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const juce::String folderPath = folderTB.getText();
    if (juce::File::createFileWithoutCheckingPath (folderPath).getFullPathName().isEmpty())
        return;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (folderPath));
    const juce::String prefix = takePrefix (prefixTB.getText());

    // A prefix that is not a plain folder name (from a hand-edited settings file) would put
    // the take somewhere else: refuse it like a folder that cannot be created.
    const juce::File takeFolder = folder.getChildFile (prefix);
    if (! isSafeTakePrefix (prefix) || ! takeFolder.createDirectory())
    {
        prompts->showWarning ("Error", "Unable to write on disk.");
        stopRecording (false);
        return;
    }

    bool confirmed = false;
    takeBits = bitsCombo.getSelectedId();
    const double rate = device->getCurrentSampleRate();
    juce::StringArray failedFiles;

    std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> newWriters;
    std::vector<TakeFileWriter*> fileWriters;   // owned by the threaded writers in newWriters
    std::vector<int> newSlots ((size_t) juce::jmax (0, numInputChannels), -1);

    for (int j = 0; j < numInputChannels; ++j)
    {
        if (selectedChannels.contains (j))
        {
            const juce::File file = takeFolder.getChildFile (takeFileName (prefix, j));
            recordFolder = file;

            if (file.exists() && ! confirmed)
            {
                confirmed = prompts->askYesNo ("File(s) already exists.", "Overwrite?");

                if (! confirmed)
                {
                    // The files made so far are closed (empty) by the stop this click runs.
                    {
                        const juce::ScopedLock channelScope (channelLock);
                        writers = std::move (newWriters);
                        slotForChannel.clear();
                    }
                    stopButton.triggerClick();
                    return;
                }
            }

            (void) file.deleteFile();

            std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> slot;
            auto fileWriter = TakeFileWriter::create (file, rate, takeBits, [this] { writeFailedOnDisk(); },
                                                      (int) (headerFlushSeconds * rate), diskSyncIntervalMs);
            if (fileWriter != nullptr)
            {
                fileWriter->discardNext (writerBufferSamples() - 1);
                fileWriters.push_back (fileWriter.get());
                slot = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (fileWriter.release(), recorderThread,
                                                                                  writerBufferSamples());
            }
            else
            {
                failedFiles.add (file.getFullPathName());
            }

            newSlots[(size_t) j] = (int) newWriters.size();
            newWriters.push_back (std::move (slot));
        }

        if (j < channelToggles.size())
            channelToggles[j]->setEnabled (false);
    }

    primeWriterBuffers (newWriters, fileWriters);

    // Room for a tenth of a second and one more block of any usual size.
    const int newFeedSamples = juce::jmax (1, sampleRate / 10);
    std::vector<WriterFeed> newFeeds (newWriters.size());
    for (auto& feed : newFeeds)
        feed.samples.assign ((size_t) (newFeedSamples + 8192), 0.0f);

    {
        const juce::ScopedLock channelScope (channelLock);
        writers = std::move (newWriters);
        writerFeeds = std::move (newFeeds);
        feedSamples = newFeedSamples;
        slotForChannel = std::move (newSlots);
    }

    diskWriteError = false;
    recordStartMs = juce::Time::getMillisecondCounter();
    lastCounterMs = recordStartMs;
    isRecording = true;

    if (! failedFiles.isEmpty())
        prompts->showWarning ("Error", "These files could not be written:\n" + failedFiles.joinIntoString ("\n"));
}

void MainComponent::handOverFeeds (std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>>& list,
                                   std::vector<WriterFeed>& feeds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    for (size_t slot = 0; slot < feeds.size() && slot < list.size(); ++slot)
    {
        if (list[slot] == nullptr || feeds[slot].count == 0)
            continue;

        // A full buffer drains while we wait; the writer thread needs no more than moments.
        const float* gathered = feeds[slot].samples.data();
        while (! list[slot]->write (&gathered, feeds[slot].count) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);

        feeds[slot].count = 0;
    }
}

int MainComponent::writerBufferSamples() const
{
    return 5 * sampleRate;
}

void MainComponent::primeWriterBuffers (const std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>>& list,
                                        const std::vector<TakeFileWriter*>& fileWriters)
{
    // A new writer's buffer is memory that the system hands over page by page on first use. Left
    // to the audio thread, that first use would stall it all through the take's first five
    // seconds (at 128 channels and 192 kHz, half a gigabyte: enough for dropouts). Silence run
    // once through every buffer here, before the take starts, makes the pages present; each file
    // writer drops that silence, and the take waits until the writer thread has passed it.
    static const std::vector<float> silence (8192, 0.0f);
    const float* block = silence.data();

    for (const auto& writer : list)
    {
        if (writer == nullptr)
            continue;

        for (int done = 0; done < writerBufferSamples() - 1;)
        {
            const int n = juce::jmin ((int) silence.size(), writerBufferSamples() - 1 - done);
            // Never refused: the buffer starts empty and takes exactly this much.
            if (! writer->write (&block, n))
                break;
            done += n;
        }
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    const auto allPassed = [&fileWriters]
    {
        return std::all_of (fileWriters.begin(), fileWriters.end(), [] (auto* w) { return w->hasDiscardedAll(); });
    };

    while (! allPassed() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
}

void MainComponent::writeFailedOnDisk()
{
    // Called on the writer thread when a file refuses data: a running take is reported and
    // stopped exactly as when a writer's buffer overflows. (A failure while a stopped take is
    // being closed only shortens its files, which stay valid.)
    if (isRecording.exchange (false))
        diskWriteError = true;
}

void MainComponent::stopRecording (bool inBackground)
{
    isRecording = false;

    std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> list;
    std::vector<WriterFeed> feeds;
    {
        const juce::ScopedLock channelScope (channelLock);
        list = std::move (writers);
        feeds = std::move (writerFeeds);
        writers.clear();
        writerFeeds.clear();
        slotForChannel.clear();
    }

    // Out of the callback's reach now: the audio still gathered goes to its writer.
    handOverFeeds (list, feeds);

    if (inBackground)
    {
        if (haltOverlay != nullptr)
        {
            haltOverlay->setBounds (getLocalBounds());
            haltOverlay->setVisible (true);
            haltOverlay->toFront (false);
            tooltipWindow.toFront (false);
        }

        ++releasesRunning;
        writersReleaseState = 1;
        finaliseThread = std::thread ([this, moved = std::move (list)]() mutable
        {
            releaseWriters (std::move (moved));
            --releasesRunning;
        });
        finaliseThread.detach();
    }
    else
    {
        releaseWriters (std::move (list));
    }

    recordButton.setEnabled (true);
    stopButton.setEnabled (false);
    SRcombo.setEnabled (true);
    bitsCombo.setEnabled (true);
    deviceAsioCombo.setEnabled (true);
    checkALL->setEnabled (true);

    for (int j = 0; j < numInputChannels && j < channelToggles.size(); ++j)
        channelToggles[j]->setEnabled (true);
}

void MainComponent::releaseWriters (std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> list)
{
    writersReleaseState = 1;

    while (! list.empty())
        list.pop_back();   // flushes the buffered audio and completes the file

    writersReleaseState = 0;
}
