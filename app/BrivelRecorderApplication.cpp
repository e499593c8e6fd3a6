#include "app/BrivelRecorderApplication.h"

#include <BinaryData.h>
#include <BuildSettings.h>
#include <cstdio>

#include "app/DisplayLoss.h"
#include "cli/ExitStatus.h"
#include "engine/DeviceList.h"
#include "util/QuitSignals.h"
#include "window/MainComponent.h"
#include "util/StartTrace.h"

BrivelRecorderApplication::~BrivelRecorderApplication()
{
    mainWindow.reset();
}

const juce::String BrivelRecorderApplication::getApplicationName()
{
    return BuildSettings::productName;
}

const juce::String BrivelRecorderApplication::getApplicationVersion()
{
    return BuildSettings::productVersion;
}

bool BrivelRecorderApplication::moreThanOneInstanceAllowed()
{
    return false;
}

juce::String BrivelRecorderApplication::windowTitle()
{
    return juce::String (BuildSettings::productName) + " " + BuildSettings::productVersion
           + " (" + BuildSettings::companyName + ")";
}

void BrivelRecorderApplication::initialise (const juce::String&)
{
    traceStart ("initialise");

    // The display can go between the check made before the framework started and its own
    // connection: then there is nothing to show the window on.
    if (! closeTakesWhenTheDisplayGoes (recorder))
    {
        std::fprintf (stderr, "%s: no display: the X display could not be opened.\n", BuildSettings::programName);
        setApplicationReturnValue (cli::noDisplay);
        quit();
        return;
    }

    // The device scan (a JACK client opened and closed, the sound cards asked) goes on while the
    // fonts and the window are made; nothing else touches the manager until the screen asks.
    engine::quietJackMessages();
    engine::addDeviceTypes (deviceManager);
    devices = std::async (std::launch::async, [this] { return engine::listInputDevices (deviceManager); }).share();
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf, BinaryData::DejaVuSans_ttfSize);
    lookAndFeel.setDefaultSansSerifTypeface (typeface);
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    traceStart ("look-and-feel");

    mainWindow = std::make_unique<MainWindow> (getApplicationName(), deviceManager, recorder, devices);

    // A signal to quit stops a running take first: the window closes its files as it goes.
    deliverQuitSignals ([this] (int) { quit(); });
}

void BrivelRecorderApplication::shutdown()
{
    stopDeliveringQuitSignals();
    mainWindow.reset();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    // The framework closes its display after the recorder is gone.
    stopClosingTakesWhenTheDisplayGoes();
}

void BrivelRecorderApplication::anotherInstanceStarted (const juce::String&)
{
}

void BrivelRecorderApplication::systemRequestedQuit()
{
    quit();
}

BrivelRecorderApplication::MainWindow::MainWindow (juce::String name, juce::AudioDeviceManager& deviceManager,
                                                  engine::Recorder& recorder, std::shared_future<juce::StringArray> devices)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (false);

    mainComponent = std::make_unique<MainComponent> (deviceManager, recorder, std::make_unique<AlertWindowPrompts>(),
                                                     std::move (devices));
    setContentNonOwned (mainComponent.get(), true);

    setName (windowTitle());
    setIcon (juce::ImageCache::getFromMemory (BinaryData::brivelrecorder256_png, BinaryData::brivelrecorder256_pngSize));
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setResizeLimits (MainComponent::defaultWidth, MainComponent::defaultHeight, 4000, 4000);
    setVisible (true);
    toFront (true);
    traceStart ("window");
}

BrivelRecorderApplication::MainWindow::~MainWindow()
{
    clearContentComponent();
    mainComponent.reset();
}

void BrivelRecorderApplication::MainWindow::closeButtonPressed()
{
    if (mainComponent == nullptr || ! mainComponent->isRecording())
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Warning",
                                            "Stop recording to close application.");
}
