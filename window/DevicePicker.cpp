/*
 * Lists the input devices, opens the chosen one and keeps the three lists in step with it. Work on
 * the device manager is posted to the worker as a job with a follow-up that updates the lists;
 * openDevice is the common end of the start, the retry timer and a user's choice, and leads
 * through deviceOpened to onDeviceOpen. A DeviceRequest carries the choice across, read from the
 * lists before the job is posted. The saved settings have to be set before findDevices, which
 * copies them into its job.
 */
#include "window/DevicePicker.h"

#include <BuildSettings.h>
#include <cstdio>
#include <memory>

#include "engine/DeviceList.h"
#include "window/WindowLayout.h"
#include "util/StartTrace.h"

using namespace WindowLayout;

DevicePicker::DevicePicker (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold));
    deviceLabel.setText ("Select device:", juce::dontSendNotification);
    addAndMakeVisible (deviceLabel);

    sampleRateList.onChange = [this] { sampleRateChanged(); };
    sampleRateList.setEnabled (false);
    addAndMakeVisible (sampleRateList);

    // The item ids are the bit counts themselves, so getBitDepth returns 16 or 24 without a table,
    // and 0 when nothing is selected.
    bitDepthList.addItem ("16 bit", 16);
    bitDepthList.addItem ("24 bit", 24);
    bitDepthList.setSelectedId (16, juce::dontSendNotification);
    bitDepthList.setEnabled (false);
    addAndMakeVisible (bitDepthList);

    sampleRateLabel.setText ("SampleRate", juce::dontSendNotification);
    addAndMakeVisible (sampleRateLabel);
    bitDepthLabel.setText ("Resolution", juce::dontSendNotification);
    addAndMakeVisible (bitDepthLabel);

    deviceList.onChange = [this] { refreshAudioDevice (false); };
    addAndMakeVisible (deviceList);

    deviceLabel.setComponentID ("selectDeviceLabel");
    deviceList.setComponentID ("deviceList");
    sampleRateLabel.setComponentID ("sampleRateLabel");
    sampleRateList.setComponentID ("sampleRateList");
    bitDepthLabel.setComponentID ("bitsLabel");
    bitDepthList.setComponentID ("bitDepthList");
}

DevicePicker::~DevicePicker()
{
    // The timer goes first so that no tick posts another look; the worker then ends while the
    // lists and the device manager its jobs use still exist.
    BRIVEL_ASSERT_MESSAGE_THREAD
    stopTimer();
    worker.stop();
}

void DevicePicker::resized()
{
    auto captions = getLocalBounds().removeFromTop (rowHeight);
    auto lists = getLocalBounds().removeFromBottom (rowHeight);

    deviceLabel.setBounds (captions.removeFromLeft (listWidth));
    // Brings the captions to the second column, where the lists get by one device list and a gap.
    // With listWidth 100, deviceListWidth 300 and gap 10, say, the captions move 100 + 210 = 310,
    // the same as 300 + 10.
    captions.removeFromLeft (deviceListWidth - listWidth + gap);
    deviceList.setBounds (lists.removeFromLeft (deviceListWidth));
    lists.removeFromLeft (gap);

    sampleRateList.setBounds (lists.removeFromLeft (listWidth));
    sampleRateLabel.setBounds (captions.removeFromLeft (listWidth));
    lists.removeFromLeft (gap);
    captions.removeFromLeft (gap);

    bitDepthList.setBounds (lists.removeFromLeft (listWidth));
    bitDepthLabel.setBounds (captions.removeFromLeft (listWidth));
}

void DevicePicker::setSampleRateId (int rate)
{
    // The list may still be empty. The combo box keeps an id that has no item, but getSelectedId
    // gives 0 for it, which is why the requests read the rate through getSelectedIdAsValue.
    sampleRateList.setSelectedId (rate, juce::dontSendNotification);
}

void DevicePicker::setBitDepth (int bits)
{
    // A value other than 16 or 24 matches no item and leaves the list with nothing selected;
    // startRecording then refuses the take.
    bitDepthList.setSelectedId (bits, juce::dontSendNotification);
}

void DevicePicker::setEnabledForTake (bool takeRunning)
{
    sampleRateList.setEnabled (! takeRunning);
    bitDepthList.setEnabled (! takeRunning);
    deviceList.setEnabled (! takeRunning);
}

// With a saved name the position is not looked at: a name missing from the list gives -1 even if
// the position is valid.
int savedDeviceIndex (const juce::StringArray& devices, const juce::String& savedName, int savedPosition)
{
    if (savedName.isNotEmpty())
        return devices.indexOf (savedName);

    // Positions count from 1: among 4 devices, position 3 gives index 2, while 0 and 5 give -1.
    return savedPosition >= 1 && savedPosition <= devices.size() ? savedPosition - 1 : -1;
}

void DevicePicker::findDevices (std::shared_future<juce::StringArray> scan)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceList.setEnabled (false);
    deviceList.setTextWhenNothingSelected ("Looking for input devices...");

    // The saved choice is made on the worker as soon as the list is in, and opened there at once:
    // the open waits neither for the window to be free to show the list nor for the list itself.
    // The saved rate is the rate list's id even before the list has any item.
    struct Start
    {
        juce::StringArray devices;
        int savedIndex = -1;
    };
    // Both are shared with the worker: the first job fills them in, and the follow-up and the
    // second job read them after it.
    auto start = std::make_shared<Start>();
    auto request = std::make_shared<DeviceRequest>();
    // Read here because the combo box belongs to the message thread; 0, when no rate was saved,
    // leaves the rate to the device.
    request->rate = juce::jmax (0, (int) sampleRateList.getSelectedIdAsValue().getValue());
    request->rateListWasEnabled = sampleRateList.isEnabled();

    worker.post ([&manager = deviceManager, scan, start, request, name = savedDeviceName, position = savedDevicePosition]
                 {
                     start->devices = scan.valid() ? scan.get() : engine::listInputDevices (manager);
                     // Name and position were copied into the job, so the worker does not read the
                     // picker's members.
                     start->savedIndex = savedDeviceIndex (start->devices, name, position);
                     request->text = start->devices[start->savedIndex];   // empty for -1: no device
                 },
                 [this, start] { showDevices (start->devices, start->savedIndex); });

    // Posted right behind the scan, before the device's name is known. The order of the jobs is
    // what makes the text ready in time; with no saved device it stays empty, and the job closes
    // the device instead.
    openDevice (request);
}

void DevicePicker::showDevices (const juce::StringArray& devices, int savedIndex)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    traceStart ("devices");
    listed = devices;
    // Ids are the index plus one, since a combo box keeps 0 for "nothing selected".
    int id = 0;
    for (const auto& device : devices)
        deviceList.addItem (device, ++id);

    deviceList.setTextWhenNoChoicesAvailable ("No input device found: start a JACK server or connect an audio interface");
    deviceList.setTextWhenNothingSelected ({});
    // An index of -1 becomes id 0, nothing selected. No notification is sent, as onChange would
    // ask for a second open of the device already being opened.
    deviceList.setSelectedId (savedIndex + 1, juce::dontSendNotification);

    if (savedDeviceName.isNotEmpty() && savedIndex < 0)
    {
        deviceList.setTextWhenNothingSelected ("Saved device not found: " + savedDeviceName);
        std::fprintf (stderr, "%s: the saved device \"%s\" is not among the %d input devices found; it is looked for every second\n",
                      BuildSettings::programName, savedDeviceName.toRawUTF8(), devices.size());
        // The first ticks may find the start's jobs still under way; timerCallback lets those pass
        // and the timer goes on.
        startTimer (savedDeviceRetryMs);
    }

    // The list stays still until the saved device's open (under way) is done.
}

void DevicePicker::timerCallback()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    if (worker.isBusy())   // the start's own open, still under way
        return;
    if (deviceList.getSelectedId() != 0)   // a device chosen since: the saved one is no longer awaited
    {
        stopTimer();
        return;
    }

    // One look at a time: the timer rests during the scan and is started again by the follow-up if
    // the device is still missing.
    stopTimer();
    auto found = std::make_shared<juce::StringArray>();
    auto request = std::make_shared<DeviceRequest>();
    // Still the saved rate if no device has been opened since the start, so a device that turns up
    // late is opened as it would have been then.
    request->rate = juce::jmax (0, (int) sampleRateList.getSelectedIdAsValue().getValue());
    request->rateListWasEnabled = sampleRateList.isEnabled();
    worker.post ([&manager = deviceManager, found, name = savedDeviceName]
                 {
                     *found = engine::rescanInputDevices (manager);
                     if (! found->contains (name))
                         engine::closeScanClients (manager);   // no client stays open between the looks
                 },
                 [this, found, request]
                 {
                     const int index = found->indexOf (savedDeviceName);
                     // The device list stays enabled during the look, so a choice can come in
                     // between. That choice has posted its own open, and the look's result is
                     // dropped.
                     if (deviceList.getSelectedId() != 0)   // picked by the user meanwhile
                         return;
                     // The list is rebuilt when the devices differ from those shown. From here on
                     // listed equals the devices found, so index fits both.
                     if (*found != listed)
                     {
                         deviceList.clear (juce::dontSendNotification);
                         listed = *found;
                         int id = 0;
                         for (const auto& device : listed)
                             deviceList.addItem (device, ++id);
                     }
                     if (index < 0)
                     {
                         startTimer (savedDeviceRetryMs);
                         return;
                     }
                     std::fprintf (stderr, "%s: the saved device \"%s\" is there now\n", BuildSettings::programName,
                                   savedDeviceName.toRawUTF8());
                     // Selected without notification, because the open is posted below with the
                     // saved rate; onChange would clear the rate list first.
                     deviceList.setSelectedId (index + 1, juce::dontSendNotification);
                     deviceList.setEnabled (false);
                     sampleRateList.setEnabled (false);
                     request->text = listed[index];
                     openDevice (request);
                 });
}

// Reopens the device now selected. keepRateList is false for another device, whose rates are not
// known yet, and true when the rate alone changes.
void DevicePicker::refreshAudioDevice (bool keepRateList)
{
    stopTimer();
    // Clearing also sets the selected id to 0, so the request below asks for the new device's own
    // choice of rate. The change notice comes later, and sampleRateChanged drops it while the
    // worker is busy.
    if (! keepRateList)
        sampleRateList.clear (juce::sendNotificationAsync);

    // Called before the job is posted, so the channel columns are gone by the time the worker
    // closes the device.
    if (onDeviceClosing)
        onDeviceClosing();

    auto request = std::make_shared<DeviceRequest>();
    const int selectedIndex = deviceList.getSelectedItemIndex();
    request->text = selectedIndex >= 0 ? deviceList.getItemText (selectedIndex) : juce::String();
    request->rate = juce::jmax (0, (int) sampleRateList.getSelectedIdAsValue().getValue());
    request->keepRateList = keepRateList;
    // Read before the list is disabled below; deviceOpened puts this state back.
    request->rateListWasEnabled = sampleRateList.isEnabled();

    deviceList.setEnabled (false);
    sampleRateList.setEnabled (false);

    openDevice (std::move (request));
}

void DevicePicker::openDevice (std::shared_ptr<const DeviceRequest> request)
{
    // Why a device did not open goes to the standard error too: the window shows no device then.
    auto error = std::make_shared<juce::String>();
    // The worker writes the error and the follow-up reads it once the job is done, so the shared
    // string needs no lock.
    worker.post ([&manager = deviceManager, request, error]
                 {
                     if (request->text.isNotEmpty())
                         *error = engine::openInputDevice (manager, engine::DeviceEntry::fromText (request->text), (double) request->rate);
                     else
                         engine::closeInputDevice (manager);
                 },
                 [this, request, error]
                 {
                     if (error->isNotEmpty())
                         std::fprintf (stderr, "%s: the device \"%s\" could not be opened: %s\n", BuildSettings::programName,
                                       request->text.toRawUTF8(), error->toRawUTF8());
                     deviceOpened (*request);
                 });
}

void DevicePicker::deviceOpened (const DeviceRequest& request)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    deviceList.setEnabled (true);
    // Back to the state before the open, which matters when no device came up; with an open
    // device, showOpenDevice enables the list in either case.
    sampleRateList.setEnabled (request.rateListWasEnabled);
    showOpenDevice (request.keepRateList);
}

void DevicePicker::showOpenDevice (bool keepRateList)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        bitDepthList.setEnabled (true);
        const double rate = device->getCurrentSampleRate();

        // The list is empty here: refreshAudioDevice has cleared it, or no device has filled it
        // since the start. Adding to a filled list would repeat ids.
        if (! keepRateList)
        {
            for (auto available : device->getAvailableSampleRates())
            {
                // The rate in Hz is the id, so 44100.0 becomes 44100 and getSampleRateId returns
                // it as it is.
                sampleRateList.addItem (juce::String (available), (int) available);

                if (available == rate)
                    sampleRateList.setSelectedId ((int) available, juce::dontSendNotification);
            }
        }

        sampleRateList.setEnabled (true);
    }
    else
    {
        deviceManager.closeAudioDevice();
    }

    // Also called with nullptr, so that the owner can bring its controls in line when nothing
    // opened.
    if (onDeviceOpen)
        onDeviceOpen (device);
}

void DevicePicker::sampleRateChanged()
{
    // The rate list is cleared while another device opens; its notice then has nothing to do.
    if (worker.isBusy())
        return;

    // Read after the busy check, since the device manager belongs to the worker until its jobs are
    // done.
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        refreshAudioDevice (true);
        return;
    }

    const int selectedRate = sampleRateList.getSelectedId();

    // A notice that brings no new rate ends here. With 44100 running, choosing 48000 goes on and
    // reopens the device; choosing 44100 again does not interrupt it.
    if (selectedRate == 0 || device->getCurrentSampleRate() == (double) selectedRate)
        return;

    refreshAudioDevice (true);
}
