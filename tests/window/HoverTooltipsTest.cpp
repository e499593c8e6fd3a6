#include <gtest/gtest.h>
#include <typeinfo>

#include "support/WindowFixture.h"

namespace
{
    juce::TooltipWindow* tooltipWindowIn (juce::Component& window)
    {
        for (auto* child : window.getChildren())
            if (auto* tips = dynamic_cast<juce::TooltipWindow*> (child))
                return tips;
        return nullptr;
    }

    // The app, as a standalone application, has the framework ignore X errors (a display with no
    // window manager lacks atoms that the framework asks about); a test program has to say so itself.
    void ignoreXErrorsLikeTheApp()
    {
        static juce::DynamicLibrary x11;
        if (! x11.open ("libX11.so.6"))
            return;

        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (x11.getFunction ("XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }

    // Moves the X pointer from another client, as a mouse would: the window learns of it from the
    // X server's events. (Warping it through the window's own connection and asking where it is
    // would leave those events unread in that connection's queue.)
    void movePointerTo (juce::Point<int> screenPosition)
    {
        juce::ChildProcess xdotool;
        ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y) }));
        ASSERT_TRUE (xdotool.waitForProcessToFinish (5000));
        EXPECT_EQ (xdotool.getExitCode(), 0u);
    }
}

// The window on a real (virtual) display: a control's tip appears where the pointer rests on it,
// and while the pointer is off the window there is no tooltip window asking where it is.
TEST (HoverTooltips, AppearOverTheControlsAndTheirWindowGoesWhenThePointerLeaves)
{
    ignoreXErrorsLikeTheApp();
    WindowFixture f;
    auto& window = *f.window;
    const juce::Point<int> offTheWindow { 50, 50 };
    movePointerTo (offTheWindow);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setTopLeftPosition (100, 100);
    window.setVisible (true);
    window.toFront (true);   // tips are for the application in front
    ASSERT_TRUE (runMessagesUntil ([&] { return window.isShowing() && juce::Process::isForegroundProcess(); }, 5000));
    EXPECT_TRUE (runMessagesUntil ([&] { return tooltipWindowIn (window) == nullptr; }, 5000));

    struct Case
    {
        const char* name;
        juce::Component& control;
    };

    const Case cases[] = { { "logo", f.ui->webSiteButton }, { "donate", f.ui->donateButton }, { "prefix", f.ui->prefixLabel } };

    // What the framework believes when a tip does not come: where the pointer is, what is under
    // it, whether the program is in front, whether the tooltip window exists and shows.
    const auto state = [&]
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto* under = mouse.getComponentUnderMouse();
        auto* tips = tooltipWindowIn (window);
        return "pointer at " + mouse.getScreenPosition().roundToInt().toString() + ", under it "
               + (under != nullptr ? under->getName() + " (" + typeid (*under).name() + ")" : juce::String ("nothing"))
               + ", in front: " + (juce::Process::isForegroundProcess() ? "yes" : "no")
               + ", tooltip window: " + (tips == nullptr ? "none" : tips->isVisible() ? "showing" : "hidden");
    };

    for (const auto& c : cases)
    {
        const auto rest = c.control.getScreenBounds().getCentre();
        movePointerTo (rest);
        // Each step waited for as the framework takes it: the pointer seen over the control (from
        // the X server's events), then the tip shown (after its delay, on its timer).
        ASSERT_TRUE (runMessagesUntil ([&] { auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
                                             return under == &c.control || c.control.isParentOf (under); }, 5000))
            << c.name << ": " << state();
        ASSERT_TRUE (runMessagesUntil ([&] { auto* tips = tooltipWindowIn (window); return tips != nullptr && tips->isVisible(); }, 5000))
            << c.name << ": " << state();

        // Shown beside the pointer, in front of everything else in the window.
        const auto tipOnScreen = tooltipWindowIn (window)->getScreenBounds();
        EXPECT_LT (tipOnScreen.getCentre().getDistanceFrom (rest), 200) << c.name;
        EXPECT_EQ (window.getChildren().getLast(), tooltipWindowIn (window)) << c.name;

        movePointerTo (offTheWindow);
        EXPECT_TRUE (runMessagesUntil ([&] { return tooltipWindowIn (window) == nullptr; }, 5000)) << c.name;
    }

    // Moving between controls keeps the one tooltip window.
    movePointerTo (f.ui->recordButton.getScreenBounds().getCentre());
    ASSERT_TRUE (runMessagesUntil ([&] { return tooltipWindowIn (window) != nullptr; }, 5000)) << state();
    auto* first = tooltipWindowIn (window);
    movePointerTo (f.ui->stopButton.getScreenBounds().getCentre());
    EXPECT_TRUE (runMessagesUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &f.ui->stopButton; }, 5000));
    EXPECT_EQ (tooltipWindowIn (window), first);

    movePointerTo (offTheWindow);
    EXPECT_TRUE (runMessagesUntil ([&] { return tooltipWindowIn (window) == nullptr; }, 5000));
    window.removeFromDesktop();
}
