/*
 * Drives a learnable slider and two state-showing buttons with mouse events sent through a
 * window's peer, and reads the buttons through their accessibility handlers. Window puts one
 * control on the desktop to give it that peer. Where a Window is used it is declared after its
 * control, so it is destroyed first and the control is still alive when the peer goes. Counters in
 * the control's callbacks show which gestures reached the owner.
 */
#include <gtest/gtest.h>

#include "desktop/shell/painting/panel_controls.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// A component on the desktop whose children get their mouse events through its peer.
// The test's GUI session comes first, before any component.
struct Window {
    juce::Component root;

    explicit Window(juce::Component& child)
    {
        root.setSize(300, 120);
        root.addAndMakeVisible(child);
        child.setBounds(10, 10, 280, 30);
        root.addToDesktop(0);
        root.setVisible(true);
    }
    ~Window() { root.removeFromDesktop(); }

    // Press at `from`, move to `to`, release there, all as fractions of the child's width.
    void drag(juce::Component& child, juce::ModifierKeys button, float from, float to)
    {
        auto* peer = root.getPeer();
        // A failed assertion returns from this function only, so the calling test carries on to
        // its own expectations.
        ASSERT_NE(peer, nullptr);
        // The peer takes positions in the root's coordinates: with the child 280 wide and placed
        // at x 10, a fraction of 0.5 is x 140 in the child and x 150 in the root.
        const auto at = [&](float fraction) {
            const auto local = juce::Point<float>(child.getWidth() * fraction, child.getHeight() * 0.5f);
            return root.getLocalPoint(&child, local);
        };
        // Each event is stamped 10 ms after the one before, so the five of a gesture run from 10
        // to 50 ms past this time.
        auto now = juce::Time::currentTimeMillis();
        const auto send = [&](juce::Point<float> position, juce::ModifierKeys mods) {
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                   juce::MouseInputSource::defaultPressure, 0.0f, now += 10);
        };
        // The pointer arrives with no button held, so that the next event is a change from up to
        // down, which is what makes it a press.
        send(at(from), {});
        send(at(from), button);
        // A stop halfway gives the gesture real movement while the button is held: from 0.5 to
        // 0.75 it passes 0.625.
        send(at((from + to) / 2), button);
        send(at(to), button);
        send(at(to), {});
        tests::pumpFor(10);
    }
};

TEST(PanelControls, ARightPressOnALearnableSliderOnlyAsksToLearn)
{
    tests::GuiSession gui;
    LearnableSlider slider;
    slider.setRange(0.0, 1.0, 0.001);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // Set silently and before the callbacks are attached, so the counters hold only what the mouse
    // causes.
    slider.setValue(0.25, juce::dontSendNotification);
    int learns = 0, starts = 0, ends = 0, changes = 0;
    slider.onMidiLearn = [&] { ++learns; };
    slider.onDragStart = [&] { ++starts; };
    slider.onDragEnd = [&] { ++ends; };
    slider.onValueChange = [&] { ++changes; };
    Window window(slider);

    window.drag(slider, juce::ModifierKeys::rightButtonModifier, 0.8f, 0.9f);
    EXPECT_EQ(learns, 1);
    // No counter can fall below zero, so a sum of zero means that each of the three is zero.
    EXPECT_EQ(starts + ends + changes, 0);
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.25);

    // The next left press is an ordinary slider gesture.
    window.drag(slider, juce::ModifierKeys::leftButtonModifier, 0.5f, 0.75f);
    EXPECT_EQ(learns, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // The press at 0.5 alone would leave the value near 0.5, so more than 0.6 shows that it
    // followed the move towards 0.75. The bound is loose because the slider's track need not fill
    // the whole width.
    EXPECT_GT(slider.getValue(), 0.6);

    // Without a learn callback a right press is the plain slider's.
    slider.onMidiLearn = nullptr;
    // Press and release at one place are enough here: the start count goes from the left press's 1
    // to 2.
    window.drag(slider, juce::ModifierKeys::rightButtonModifier, 0.2f, 0.2f);
    EXPECT_EQ(starts, 2);
}

TEST(PanelControls, TheModelButtonsShowTheOwnersStateAndReadItAloud)
{
    tests::GuiSession gui;
    struct Case {
        const char* name;
        // A factory, because the rows make different button types and each case needs a fresh
        // button.
        std::function<std::unique_ptr<juce::TextButton>()> make;
        const char* onText;
        const char* offText;
        juce::AccessibilityRole role;
    };
    const Case cases[] = {
        {"model state", [] { return std::make_unique<ModelStateButton>("On", "Enabled", "Bypassed"); }, "Enabled",
         "Bypassed", juce::AccessibilityRole::toggleButton},
        {"record arm", [] { return std::make_unique<RecordArmButton>(); }, "Armed", "Not armed",
         juce::AccessibilityRole::button},
    };
    for (const Case& c : cases) {
        auto button = c.make();
        int clicks = 0;
        // The callback counts and leaves the toggle state alone, so a flipped state could only
        // come from the button itself.
        button->onClick = [&] { ++clicks; };
        button->setTooltip("What it does");
        Window window(*button);

        tests::clickThroughPeer(*button);
        EXPECT_EQ(clicks, 1) << c.name;
        EXPECT_FALSE(button->getToggleState()) << c.name << ": a click never flips the model's state";

        // JUCE gives out a handler only for a component that is in a native window, so this has to
        // follow the Window above.
        auto* handler = button->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr) << c.name;
        EXPECT_EQ(handler->getRole(), c.role) << c.name;
        EXPECT_EQ(handler->getHelp(), "What it does") << c.name;
        // Taking true before false leaves the button off, which the toggle state check after the
        // actions depends on. The handler is fetched once and asked again after each change, so it
        // has to report the current state.
        for (const bool on : {true, false}) {
            button->setToggleState(on, juce::dontSendNotification);
            const auto state = handler->getCurrentState();
            EXPECT_TRUE(state.isCheckable()) << c.name;
            EXPECT_EQ(state.isChecked(), on) << c.name;
            ASSERT_NE(handler->getValueInterface(), nullptr) << c.name;
            EXPECT_TRUE(handler->getValueInterface()->isReadOnly()) << c.name;
            EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), on ? c.onText : c.offText) << c.name;
        }

        // The press action runs the owner's callback only while the button is live.
        handler->getActions().invoke(juce::AccessibilityActionType::press);
        // The click through the peer, the press and this toggle add up to three: the toggle action
        // also runs the callback and must not flip the state.
        handler->getActions().invoke(juce::AccessibilityActionType::toggle);
        EXPECT_EQ(clicks, 3) << c.name;
        EXPECT_FALSE(button->getToggleState()) << c.name;
        button->setEnabled(false);
        handler->getActions().invoke(juce::AccessibilityActionType::press);
        EXPECT_EQ(clicks, 3) << c.name;
    }
}

TEST(PanelControls, ARecordArmButtonIsMarkedForItsArmedLookWhenDisabled)
{
    tests::GuiSession gui;
    RecordArmButton button;
    EXPECT_EQ(button.getButtonText(), "R");
    // A property that was never set reads as a void var, which converts to false, so the check
    // fails when the mark is missing.
    EXPECT_TRUE(static_cast<bool>(button.getProperties()["velmora.recordArmIndicator"]));
}

} // namespace
} // namespace velmora::desktop
