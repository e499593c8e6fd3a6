#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
        explicit MainWindow (juce::String name);
        ~MainWindow() override;

        void closeButtonPressed() override;

    private:
        // The screen is a view over the device and the engine, which outlive it.
        juce::AudioDeviceManager deviceManager;
        Recorder recorder;
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};
