#include <gtest/gtest.h>

#include "support/WindowFixture.h"
#include "support/WavFile.h"

// The question before a take replaces an earlier one's files, as the window really asks it: the
// framework's alert box, answered by keys and clicks delivered through its window as the display
// delivers them.
namespace
{
    juce::String contentsHash (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return juce::String ((juce::int64) block.getSize()) + juce::String (block.toBase64Encoding().hashCode64());
    }

    // Waits (on the message loop the box runs) for the modal alert box, notes what it shows, and
    // answers it once with `answer`. Gives up after a few seconds: the box is then left to the
    // test's own end.
    class Answerer final : private juce::Timer
    {
    public:
        explicit Answerer (std::function<void (juce::AlertWindow&)> a) : answer (std::move (a)) { startTimer (20); }

        juce::String title, message;
        juce::StringArray buttons;
        bool answered = false;

    private:
        void timerCallback() override
        {
            if (++polls > 250)
            {
                stopTimer();
                return;
            }
            auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            if (box == nullptr || ! box->isShowing() || box->getPeer() == nullptr)
                return;

            stopTimer();
            title = box->getName();
            message = box->getDescription().fromFirstOccurrenceOf (title + ". ", false, false);   // the box says "TITLE. MESSAGE"
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    buttons.add (button->getButtonText());
            buttons.sort (false);
            answered = true;
            answer (*box);
        }

        std::function<void (juce::AlertWindow&)> answer;
        int polls = 0;
    };

    // A key pressed on the box's window, as its peer hands the display's key events on.
    std::function<void (juce::AlertWindow&)> press (int keyCode)
    {
        return [keyCode] (juce::AlertWindow& box) { box.getPeer()->handleKeyPress (juce::KeyPress (keyCode)); };
    }

    // A click of the left button on the named button of the box, through its window.
    std::function<void (juce::AlertWindow&)> click (const juce::String& name)
    {
        return [name] (juce::AlertWindow& box)
        {
            for (auto* child : box.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == name)
                {
                    const auto at = box.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat();
                    auto* peer = box.getPeer();
                    const auto now = juce::Time::currentTimeMillis();
                    using Source = juce::MouseInputSource;
                    peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, Source::defaultOrientation, now);
                    peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                            Source::defaultPressure, Source::defaultOrientation, now + 1);
                    peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, Source::defaultOrientation, now + 2);
                }
        };
    }
}

// Return and Escape answer "No": the earlier take stays as it was. Only a click on "Yes" replaces
// it. The box's title, question and buttons are those the window has always shown.
TEST (OverwriteQuestion, ReturnAndEscapeKeepTheEarlierTakeAndOnlyAClickReplacesIt)
{
    const auto folder = WindowFixture::recordingsFolder().getChildFile ("Track");
    folder.deleteRecursively();
    WindowFixture f (WindowFixture::defaultDevices(), false, std::make_unique<AlertWindowPrompts>());
    auto& r = *f.ui;
    f.chooseDevice (1);
    f.tick ({ 0, 1 });
    r.buttonClicked (&r.recordButton);
    ASSERT_TRUE (f.engine.isRecording());
    f.pumpTone (2000);
    r.stopRecording (false);
    ASSERT_TRUE (f.waitForRelease());
    const auto first = folder.getChildFile ("Track01.wav");
    const auto earlier = contentsHash (first);
    ASSERT_EQ (WavFile::read (first).numFrames(), 2000);

    struct Case
    {
        const char* what;
        std::function<void (juce::AlertWindow&)> answer;
        bool replaced;
    };
    const Case cases[] = {
        { "Return", press (juce::KeyPress::returnKey), false },
        { "Escape", press (juce::KeyPress::escapeKey), false },
        { "a click on Yes", click ("Yes"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Answerer answerer (c.answer);
        r.buttonClicked (&r.recordButton);   // the box runs its own loop until it is answered
        ASSERT_TRUE (answerer.answered);
        EXPECT_EQ (answerer.title, "File(s) already exists.");
        EXPECT_EQ (answerer.message, "Overwrite?");
        EXPECT_EQ (answerer.buttons, (juce::StringArray { "No", "Yes" }));

        if (! c.replaced)
        {
            EXPECT_FALSE (f.engine.isRecording());
            runMessagesFor (50);   // the click on Stop arrives
            ASSERT_TRUE (f.waitForRelease());
            EXPECT_EQ (contentsHash (first), earlier);
            EXPECT_EQ (WavFile::read (folder.getChildFile ("Track02.wav")).numFrames(), 2000);
            continue;
        }

        ASSERT_TRUE (f.engine.isRecording());
        f.pumpTone (500);
        r.stopRecording (false);
        ASSERT_TRUE (f.waitForRelease());
        EXPECT_EQ (WavFile::read (first).numFrames(), 500);
        EXPECT_EQ (WavFile::read (folder.getChildFile ("Track02.wav")).numFrames(), 500);
    }
}
