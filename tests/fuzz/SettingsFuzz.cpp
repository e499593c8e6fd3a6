// libFuzzer target: any bytes as Settings.xml, loaded and applied to the controls by a fresh
// main component (on the test device type), painted once, then one save of what was applied.
#include <juce_gui_basics/juce_gui_basics.h>

#include "window/MainComponent.h"
#include "support/MainComponentProbe.h"
#include "support/ScriptedPrompts.h"
#include "support/TempHome.h"
#include "support/TestAudioDevice.h"

namespace
{
    struct Environment
    {
        TempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        juce::File settingsFile = SettingsStore().settingsFile;

        Environment()
        {
            settingsFile.getParentDirectory().createDirectory();
        }
    };

    Environment& environment()
    {
        static auto* env = new Environment();   // kept to the end of the process
        return *env;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& env = environment();
    env.settingsFile.replaceWithData (data, size);

    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::vector<TestDeviceDescription> {
        { "Eight", 8, { 44100.0, 48000.0 } }, { "Mono", 1, { 48000.0 } } }));
    (void) manager.initialise (2, 0, nullptr, true);

    {
        engine::Recorder engine;
        MainComponent window (manager, engine, std::make_unique<ScriptedPrompts> (std::make_shared<ScriptedPrompts::Log>()));
        MainComponentProbe probe (window);
        probe.stopTimer();

        // The first paint, as the window would show what was applied.
        window.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
        (void) window.createComponentSnapshot (window.getLocalBounds());

        probe.buttonClicked (&probe.saveSettingsButton);
    }
    return 0;
}
