/*
 * Joins the window's panels to the recorder and carries a take from the click on Record to its
 * closed files. The device picker reports devices closing and opening, the channel strip is
 * emptied or rebuilt to match, and Record follows the ticks. startRecording checks the choices,
 * fills a request and starts it; stopRecording ends the take, and takeClosed, called by the
 * recorder this component listens to, takes the overlay away. The message thread runs these steps,
 * and stopsPending and haltReported carry what one step has to tell a later one.
 */
#include "window/MainComponent.h"

#include <BinaryData.h>
#include <BuildSettings.h>

#include "engine/TakeNaming.h"
#include "engine/TakeRequest.h"
#include "present/TakeTexts.h"
#include "settings/SettingsValues.h"
#include "util/StartTrace.h"

using namespace WindowLayout;

MainComponent::MainComponent (juce::AudioDeviceManager& manager, engine::Recorder& engine, std::unique_ptr<Prompts> messageBoxes,
                              std::shared_future<juce::StringArray> scan)
    : deviceManager (manager),
      recorder (engine),
      prompts (std::move (messageBoxes))
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    recorder.addListener (this);
    deviceManager.addAudioCallback (&recorder);
    startTimer (statusTimerMs);

    buildScreen();
    centreWithSize (defaultWidth, defaultHeight);
    // Before findDevices, which copies the saved name and position into its job and reads the
    // saved rate from the list. After buildScreen, so that the default folder is in place before a
    // saved one replaces it.
    applySavedSettings();
    devicePicker.findDevices (std::move (scan));

    // Added last, so it lies above the viewport, and added hidden: stopRecording shows it.
    closingOverlay.setBounds (getLocalBounds());
    addChildComponent (closingOverlay);
}

MainComponent::~MainComponent()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    devicePicker.stop();   // a device still opening finishes first
    stopTimer();
    // Removed before the stop below, so that the closing take does not call into a component being
    // destroyed.
    recorder.removeListener (this);

    // A running take ends here with every file closed.
    if (recorder.isRecording())
    {
        recorder.stop();
        (void) recorder.waitUntilClosed (-1);
    }

    // After the files are closed: until then the recorder stays connected to the device.
    deviceManager.removeAudioCallback (&recorder);
}

//==============================================================================
void MainComponent::buildScreen()
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_halvane_png, BinaryData::logo_halvane_pngSize);
    webSiteButton.setImages (false, true, true, logo, 1.0f, {}, logo, 1.0f, {}, logo, 1.0f, {}, 0.0f);
    webSiteButton.setTooltip ("Go to WebSite");
    webSiteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    webSiteButton.onClick = [] { juce::URL (BuildSettings::webSiteUrl).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (webSiteButton);

    mainPanel.addAndMakeVisible (devicePicker);
    // The columns go as soon as a device is about to close. With no ticks left, updateSelection
    // disables Record until inputs are shown and ticked again.
    devicePicker.onDeviceClosing = [this]
    {
        channelStrip.clear();
        updateSelection();
    };
    devicePicker.onDeviceOpen = [this] (juce::AudioIODevice* device) { deviceOpen (device); };

    saveSettingsButton.setButtonText ("Save global settings");
    saveSettingsButton.onClick = [this] { saveGlobalSettings(); };
    mainPanel.addAndMakeVisible (saveSettingsButton);

    const auto donate = juce::ImageCache::getFromMemory (BinaryData::PaypalButton_png, BinaryData::PaypalButton_pngSize);
    donateButton.setImages (false, true, true, donate, 1.0f, {}, donate, 1.0f, juce::Colour (0x4cffff00),
                            donate, 1.0f, juce::Colour (0x80ffff00), 0.0f);
    donateButton.setTooltip ("Click to donate");
    donateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    donateButton.onClick = [] { juce::URL (BuildSettings::donateUrl).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (donateButton);

    mainPanel.addAndMakeVisible (statusArea);

    recordButton.setButtonText ("Record");
    recordButton.setName ("Record");
    // There are no columns to tick yet; updateSelection enables it with the first tick.
    recordButton.setEnabled (false);
    recordButton.onClick = [this] { startRecording(); };
    mainPanel.addAndMakeVisible (recordButton);

    stopButton.setButtonText ("Stop");
    stopButton.setName ("Stop");
    stopButton.setEnabled (false);
    stopButton.onClick = [this] { stopRecording (true); };
    mainPanel.addAndMakeVisible (stopButton);

    channelStrip.onSelectionChanged = [this] { updateSelection(); };
    mainPanel.addAndMakeVisible (channelStrip);

    const auto defaultFolder = settingsStore.defaultRecordFolder;
    // The result is ignored on purpose of the display: the path is shown below whether or not the
    // folder could be made.
    if (defaultFolder.getFullPathName().isEmpty() || ! defaultFolder.exists())
        (void) defaultFolder.createDirectory();

    destination.showDefaultFolder (defaultFolder.getFullPathName());
    destination.onFolderChosen = [this] (const juce::File& folder) { recordFolder = folder; };
    mainPanel.addAndMakeVisible (destination);

    mainViewport.setViewedComponent (&mainPanel, false);
    addAndMakeVisible (mainViewport);

    mainViewport.setComponentID ("mainViewport");
    mainPanel.setComponentID ("mainPanel");
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));
}

void MainComponent::resized()
{
    // A hidden overlay needs no care here, as stopRecording sizes it before showing it.
    if (closingOverlay.isVisible())
    {
        closingOverlay.setBounds (closingOverlay.getX(), closingOverlay.getY(), getWidth(), getHeight());
        closingOverlay.repaint();
    }

    mainViewport.setBounds (getLocalBounds());
    mainPanel.setBounds (getLocalBounds());

    auto whole = mainPanel.getLocalBounds();
    webSiteButton.setBounds (whole.getRight() - logoRight - logoWidth, logoTop, logoWidth, logoHeight);

    auto content = whole.reduced (margin, 0);

    // The device row: the picker's captions over its lists, then the save button level with the lists.
    content.removeFromTop (pickerTop);
    auto pickerRow = content.removeFromTop (2 * rowHeight);
    // The width DevicePicker::resized fills: the device list, then two lists with a gap before
    // each.
    devicePicker.setBounds (pickerRow.removeFromLeft (deviceListWidth + 2 * (gap + listWidth)));
    pickerRow.removeFromLeft (gap);
    saveSettingsButton.setBounds (pickerRow.removeFromLeft (saveButtonWidth).removeFromBottom (rowHeight));

    content.removeFromTop (gap);
    destination.setBounds (content.removeFromTop (destinationHeight));

    content.removeFromTop (takeRowGap);
    auto takeRow = content.removeFromTop (takeRowHeight);
    donateButton.setBounds (whole.getRight() - donateWidth, takeRow.getY(), donateWidth, donateHeight);
    // Taken while takeRow is still whole, as the buttons cut pieces off it below. The area reaches
    // under Record, Stop and the channel strip, which were added to the panel later and so are
    // drawn above it.
    statusArea.setBounds (takeRow.getUnion (content.withTrimmedBottom (margin)));
    recordButton.setBounds (takeRow.removeFromLeft (takeButtonWidth));
    takeRow.removeFromLeft (gap);
    stopButton.setBounds (takeRow.removeFromLeft (takeButtonWidth));

    // Goes down to stripTop measured from the top of the panel, so the strip's place does not
    // depend on the sum of the rows above it.
    content.removeFromTop (stripTop - content.getY());
    channelStrip.setBounds (content.removeFromTop (stripCaptionHeight + stripHeight + selectAllGap + rowHeight));
}

//==============================================================================
void MainComponent::applySavedSettings()
{
    settingsStore.loadSettings();

    // The order of the entries does not matter for the device: the picker stores position and
    // name, and savedDeviceIndex weighs them once findDevices runs. A key that is absent leaves
    // its control as it was built.
    for (const auto& [key, value] : settingsStore.entries)
    {
        // A prefix the editor would refuse typed, or a path no folder can have, is ignored.
        if (key == SettingKeys::prefix && engine::isAcceptablePrefix (value))
            destination.setPrefix (value);
        else if (key == SettingKeys::folder && isAcceptableFolderPath (value))
            destination.setFolderText (value);
        else if (key == SettingKeys::device)
            devicePicker.setSavedDevicePosition (comboIdFromSetting (value));
        else if (key == SettingKeys::sampleRate)
            devicePicker.setSampleRateId (sampleRateIdFromSetting (value));
        else if (key == SettingKeys::bits)
            devicePicker.setBitDepth (comboIdFromSetting (value));
        else if (key == SettingKeys::deviceName)
            devicePicker.setSavedDeviceName (value);
    }

    // The disk panel measures the folder the path field shows.
    if (destination.getFolderText().isNotEmpty())
        recordFolder = destination.getFolder();
}

void MainComponent::saveGlobalSettings()
{
    // Replaces the whole set of entries. The device is stored twice, as its list id and as its
    // text; at the next start the text decides unless it is empty.
    settingsStore.entries = {
        { SettingKeys::prefix, destination.getPrefix() },
        { SettingKeys::folder, destination.getFolderText() },
        { SettingKeys::device, juce::String (devicePicker.getDeviceId()) },
        { SettingKeys::sampleRate, juce::String (devicePicker.getSampleRateId()) },
        { SettingKeys::bits, juce::String (devicePicker.getBitDepth()) },
        { SettingKeys::deviceName, devicePicker.getDeviceText() },
    };

    if (settingsStore.saveSettings())
        prompts->showInfo ("Settings saved.", {});
    else
        prompts->showWarning ("Error", "The settings could not be saved to\n" + settingsStore.settingsFile.getFullPathName());
}

//==============================================================================
void MainComponent::deviceOpen (juce::AudioIODevice* device)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (device != nullptr)
    {
        // One column per input channel name the device reports.
        channelStrip.showInputs (device->getInputChannelNames().size());
        traceStart ("strip");
    }

    // Run for nullptr too: the strip was emptied when the last device closed, so Record is
    // disabled.
    updateSelection();
}

void MainComponent::updateSelection()
{
    // Looks at the ticks alone, not at whether a take runs. During a take setTakeControls has
    // disabled the ticks and the device lists, so a click there cannot enable Record again.
    recordButton.setEnabled (! channelStrip.getSelectedChannels().isEmpty());
}

void MainComponent::timerCallback()
{
    // Each of the three displays counts the timer's ticks for itself and starts again from 0. With
    // passes of 3, for example, ticks 1 and 2 do nothing and tick 3 refreshes.
    if (++meterTicks >= meterPasses)
    {
        meterTicks = 0;
        channelStrip.showLevels (recorder);
    }

    if (++diskPanelTicks >= diskPanelPasses)
    {
        diskPanelTicks = 0;
        statusArea.refreshDiskPanel (recordFolder, recorder.getBytesRecorded(), (float) devicePicker.getSampleRateId(),
                                     devicePicker.getBitDepth(), channelStrip.getSelectedChannels().size());
    }

    if (++counterTicks >= counterPasses)
    {
        counterTicks = 0;
        statusArea.refreshCounter (recorder.isRecording());
    }
}

//==============================================================================
void MainComponent::setTakeControls (bool takeRunning)
{
    // Record and Stop are set to opposite states, and the inputs and device lists are locked along
    // with Record.
    recordButton.setEnabled (! takeRunning);
    stopButton.setEnabled (takeRunning);
    devicePicker.setEnabledForTake (takeRunning);
    channelStrip.setEnabledForTake (takeRunning);
}

void MainComponent::startRecording()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    // Record is disabled while a device opens (the strip is empty): the device is not ours to read.
    if (devicePicker.isBusy())
        return;

    // What would make the take record nothing is said before anything is touched, and the
    // controls stay as they are.
    auto* device = deviceManager.getCurrentAudioDevice();
    // Checked and used from this one reading, so the folder tested below is the folder the take
    // gets.
    const juce::String folderPath = destination.getFolderText();
    juce::String problem;

    if (device == nullptr)
        problem = "No input device is open. Choose one in the device list.";
    else if (juce::File::createFileWithoutCheckingPath (folderPath).getFullPathName().isEmpty())
        problem = "No recording folder is set. Choose one with \"Change folder\".";
    else if (devicePicker.getBitDepth() != 16 && devicePicker.getBitDepth() != 24)
        problem = "No resolution is selected. Choose 16 or 24 bit.";

    if (problem.isNotEmpty())
    {
        prompts->showWarning ("Nothing recorded", problem);
        return;
    }

    // From here on each early return has to lead to stopRecording, directly or through a click on
    // Stop, or the controls would stay locked.
    setTakeControls (true);

    engine::TakeRequest request;
    // A reference into the request: what is filled in below, channels included, is what startTake
    // receives, the second time too.
    auto& take = request.take;
    // A relative path is taken from the current working directory; an absolute one is kept as it
    // is.
    take.folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderPath);
    take.prefix = destination.getPrefix();
    take.sampleRate = device->getCurrentSampleRate();
    take.bitsPerSample = devicePicker.getBitDepth();
    request.whenSomeFilesFail = engine::TakeRequest::WhenSomeFilesFail::recordTheOthers;

    for (int channel : channelStrip.getSelectedChannels())
        take.channels.push_back (channel);

    // The first try does not set overwrite, so existing files come back as an outcome to ask
    // about.
    auto outcome = engine::startTake (recorder, request);

    if (outcome.kind == engine::TakeOutcome::Kind::filesExist)
    {
        if (! prompts->askYesNo (filesExistTitle, filesExistQuestion))
        {
            // The channels before the first existing file get their (empty) files, as when the
            // question comes up while the files are being made; the click runs the stop.
            const auto& existing = outcome.existing;
            // A copy of the take cut down to its leading channels. With channels 0, 1, 2 and 3 and
            // the file of 2 the first that exists, it holds 0 and 1; if the file of 0 exists, it
            // holds none.
            engine::TakeDescription before = take;
            before.channels.clear();
            for (int channel : take.channels)
                if (take.fileFor (channel) != existing.getFirst())
                    before.channels.push_back (channel);
                else
                    break;

            engine::Recorder::makeEmptyFiles (before);
            // Here and after a start, recordFolder holds the path of a file, not a folder; it is
            // what the disk panel is given to measure.
            recordFolder = existing.getFirst();
            // Works because setTakeControls has enabled Stop. The click is posted and handled
            // after this method has returned.
            stopButton.triggerClick();
            return;
        }

        // The same request again, now with leave to replace the files; the outcome replaces the
        // first one for the checks below.
        request.overwrite = true;
        outcome = engine::startTake (recorder, request);
    }

    // The folder is refused before anything else is touched.
    if (outcome.kind == engine::TakeOutcome::Kind::folderNotMade)
    {
        for (const auto& prompt : windowStartPrompts (outcome))
            prompts->showWarning (prompt.title, prompt.message);
        // Nothing of the last take's display has been reset yet, so its events stay on show while
        // the controls are given back.
        stopRecording (false);
        return;
    }

    // The flag belongs to one take: left set from the last one, it would keep takeClosed from
    // reporting files cut short in this one.
    haltReported = false;
    takeEvents.clear (take.sampleRate);
    statusArea.showTakeEvents ({});
    // Kept for the prompt takeHalted may have to show later.
    takeChannels = (int) take.channels.size();

    if (! take.channels.empty())
        recordFolder = take.fileFor (take.channels.back());

    statusArea.takeStarted();

    for (const auto& prompt : windowStartPrompts (outcome))
        prompts->showWarning (prompt.title, prompt.message);

    // A start that gave no running take has had its prompts above; stopping here unlocks the
    // controls.
    if (! outcome.running())
        stopRecording (false);
}

// With inBackground the method returns while the files are still closing, under the overlay that
// takeClosed hides. Without it the message thread waits here until they are closed. The controls
// are given back in both cases.
void MainComponent::stopRecording (bool inBackground)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    ++stopsPending;
    // Counted above before the stop, so that a closing notice finds its stop already counted
    // however soon it comes.
    recorder.stop();

    if (inBackground)
    {
        closingOverlay.setBounds (getLocalBounds());
        closingOverlay.setVisible (true);
        closingOverlay.toFront (false);
        // After the overlay has come to the front, which would otherwise cover the tooltips.
        tooltipWindow.toFront();
    }
    else
    {
        (void) recorder.waitUntilClosed (-1);
    }

    setTakeControls (false);
}

void MainComponent::takeHalted (const engine::TakeHalt& halt)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (halt.take != recorder.getRunningTake())
        return;   // a take stopped already: its closing tells how its files ended

    const auto prompt = windowHaltPrompt (halt, devicePicker.getDeviceText(), takeChannels);
    prompts->showWarning (prompt.title, prompt.message);

    // Set before the stop, so that when this take's files close, takeClosed does not report the
    // same failure again.
    haltReported = true;
    stopRecording (true);
}

void MainComponent::takeClosed (const engine::ClosedTake& closed)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    // Audio that failed to reach the disk after Stop (while the files were closed) is said too,
    // unless the take's own failure was reported already.
    juce::StringArray cutShort;
    // Ends up as the reason of the last file cut short: with three such files the prompt lists
    // three paths and the third one's reason.
    juce::String reason;
    for (const auto& file : closed.files)
        if (file.cutShort)
        {
            cutShort.add (file.file.getFullPathName());
            reason = file.reason;
        }

    if (! cutShort.isEmpty() && ! haltReported)
    {
        const auto prompt = windowCutShortPrompt (cutShort, reason);
        prompts->showWarning (prompt.title, prompt.message);
    }

    // Shown again at the closing, so that events noted while the files were being closed are
    // included.
    statusArea.showTakeEvents (takeEvents.text());

    // Stays at 0 for a closing that no stop here has counted. With two stops pending, the first
    // closing leaves 1 and the overlay in place; the second gives 0 and hides it.
    if (stopsPending > 0)
        --stopsPending;

    // The overlay goes once the last of the stopped takes has closed its files.
    if (stopsPending == 0)
        closingOverlay.setVisible (false);
}
