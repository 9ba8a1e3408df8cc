#include <gtest/gtest.h>

#include "desktop/shell/painting/keyboard_redraw_timer.h"
#include "desktop/shell/painting/resting_tooltips.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// A window holding a panel holding the keyboard, so that each level can hide it.
struct KeyboardWindow {
    juce::MidiKeyboardState state;
    juce::DocumentWindow window{"Keys", juce::Colours::black, juce::DocumentWindow::closeButton, false};
    juce::Component panel;
    juce::MidiKeyboardComponent keyboard{state, juce::MidiKeyboardComponent::horizontalKeyboard};

    KeyboardWindow()
    {
        panel.setSize(400, 120);
        panel.addAndMakeVisible(keyboard);
        keyboard.setBounds(panel.getLocalBounds());
        runRedrawTimerOnlyWhileShowing(keyboard);
        window.setContentNonOwned(&panel, true);
    }
    ~KeyboardWindow() { window.clearContentComponent(); }

    void show()
    {
        window.addToDesktop();
        window.setVisible(true);
    }
};

// The timer follows whatever hides the keyboard: itself, its panel, its window, the
// panel leaving the window; and runs again once it shows.
TEST(KeyboardRedrawTimer, RunsOnlyWhileTheKeyboardShows)
{
    tests::GuiSession gui;
    KeyboardWindow keys;
    EXPECT_FALSE(redrawTimerRuns(keys.keyboard)) << "made off screen";
    keys.show();
    ASSERT_TRUE(keys.keyboard.isShowing());
    EXPECT_TRUE(redrawTimerRuns(keys.keyboard)) << "shown";

    struct Case {
        const char* what;
        std::function<void(bool)> show;
    };
    const Case cases[] = {
        {"the keyboard hidden", [&](bool on) { keys.keyboard.setVisible(on); }},
        {"its panel hidden", [&](bool on) { keys.panel.setVisible(on); }},
        {"its window hidden", [&](bool on) { keys.window.setVisible(on); }},
        {"its panel taken out of the window",
         [&](bool on) {
             if (on)
                 keys.window.setContentNonOwned(&keys.panel, true);
             else
                 keys.window.clearContentComponent();
         }},
    };
    for (const auto& c : cases) {
        c.show(false);
        EXPECT_FALSE(keys.keyboard.isShowing()) << c.what;
        EXPECT_FALSE(redrawTimerRuns(keys.keyboard)) << c.what;
        c.show(true);
        EXPECT_TRUE(keys.keyboard.isShowing()) << c.what;
        EXPECT_TRUE(redrawTimerRuns(keys.keyboard)) << c.what << ", shown again";
    }
}

// A key the shared state pressed while the keyboard was hidden is drawn down once it shows.
TEST(KeyboardRedrawTimer, AKeyPressedWhileHiddenIsDrawnWhenShown)
{
    tests::GuiSession gui;
    KeyboardWindow keys;
    keys.keyboard.setAvailableRange(60, 72);
    keys.show();
    keys.window.setVisible(false);
    const int note = 64; // a white key
    const auto keyArea = keys.keyboard.getRectangleForKey(note).toNearestInt();
    const auto keyColour = [&] {
        const auto image = keys.keyboard.createComponentSnapshot(keys.keyboard.getLocalBounds());
        return image.getPixelAt(keyArea.getCentreX(), keyArea.getBottom() - 4);
    };
    const juce::Colour up = keyColour();

    keys.state.noteOn(1, note, 1.0f);
    tests::pumpFor(150);
    keys.window.setVisible(true);
    EXPECT_TRUE(tests::pumpUntil([&] { return keyColour() != up; }));
    keys.state.noteOff(1, note, 0.0f);
    EXPECT_TRUE(tests::pumpUntil([&] { return keyColour() == up; }));
}

// The tooltip window rests a while after the last mouse event (no poll of its own, no
// global mouse listener, which asks the X server for the pointer) and wakes on the next
// one, in time to show the tip of the component under the mouse.
TEST(RestingTooltips, PollOnlyAfterMouseActivityAndStillShowTips)
{
    tests::GuiSession gui;
    juce::Component root;
    juce::TextButton button{"Tip"};
    button.setTooltip("A tip.");
    root.setSize(300, 200);
    root.addAndMakeVisible(button);
    button.setBounds(20, 20, 120, 40);
    auto tooltips = std::make_unique<juce::TooltipWindow>(&root, 100);
    pollTooltipsOnlyAfterMouseActivity(*tooltips, root);
    root.addToDesktop(0);
    root.setVisible(true);

    EXPECT_TRUE(tooltipsPolling(*tooltips));
    ASSERT_TRUE(tests::pumpUntil([&] { return !tooltipsPolling(*tooltips); }, 10000)) << "never rests";
    EXPECT_FALSE(tooltips->isVisible());

    auto* peer = root.getPeer();
    ASSERT_NE(peer, nullptr);
    // The tooltip window reads the live pointer from the display, so the pointer really
    // goes where the event says it is.
    juce::Desktop::setMousePosition(root.localPointToGlobal(juce::Point<int>(60, 40)));
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {60.0f, 40.0f}, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    EXPECT_TRUE(tooltipsPolling(*tooltips)) << "woken by the move";
    EXPECT_TRUE(tests::pumpUntil([&] { return tooltips->isVisible(); })) << "the tip under the mouse shows";
    EXPECT_TRUE(tests::pumpUntil([&] { return !tooltipsPolling(*tooltips); }, 10000)) << "rests again";

    tooltips.reset(); // the watcher goes with it; the root's later events reach nothing
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {70.0f, 40.0f}, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    root.removeFromDesktop();
}

} // namespace
} // namespace velmora::desktop
