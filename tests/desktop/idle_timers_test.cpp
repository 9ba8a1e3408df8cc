#include <gtest/gtest.h>

#include "desktop/shell/painting/keyboard_redraw_timer.h"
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

} // namespace
} // namespace velmora::desktop
