#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

#include "engine/Recorder.h"

class MainComponent;

class BrivelRecorderApplication final : public juce::JUCEApplication
{
public:
    BrivelRecorderApplication() = default;
    ~BrivelRecorderApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // The window title: product, version and maker.
    static juce::String windowTitle();

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (juce::String name, juce::AudioDeviceManager& deviceManager, engine::Recorder& recorder,
                    std::shared_future<juce::StringArray> devices);
        ~MainWindow() override;

        void closeButtonPressed() override;

    private:
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    juce::LookAndFeel_V4 lookAndFeel;
    // The screen is a view over the device and the engine, which outlive it.
    juce::AudioDeviceManager deviceManager;
    engine::Recorder recorder;
    std::shared_future<juce::StringArray> devices;   // the first scan, made while the window is built
    std::unique_ptr<MainWindow> mainWindow;
};
