// The floor under the recorder's idle cost: a window of the same size with nothing in it but a
// 1 ms timer that does nothing, as the recorder's status timer runs.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class Ticking final : public juce::Component, private juce::Timer
    {
    public:
        Ticking()
        {
            setSize (800, 550);
            startTimer (1);
        }

    private:
        void timerCallback() override
        {
            ++ticks;
        }

        int ticks = 0;
    };

    class BareTimerApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "Bare timer"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override
        {
            window = std::make_unique<juce::DocumentWindow> ("Bare timer", juce::Colours::black, juce::DocumentWindow::allButtons);
            window->setUsingNativeTitleBar (false);   // drawn by the framework, as the recorder's is
            window->setContentOwned (new Ticking(), true);
            window->centreWithSize (window->getWidth(), window->getHeight());
            window->setVisible (true);
        }

        void shutdown() override
        {
            window.reset();
        }

    private:
        std::unique_ptr<juce::DocumentWindow> window;
    };
}

START_JUCE_APPLICATION (BareTimerApplication)
