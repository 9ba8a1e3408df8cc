#include "instruments/editor/studio_editor.h"

#include "instruments/sound_lab/sound_lab_editor.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/stock_processor.h"
#include "tests/instruments/editor/editor_window_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora {
namespace {

juce::Button* buttonWithText(juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*>(&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = buttonWithText(*child, text))
            return found;
    return nullptr;
}

// A left click through the window's own mouse entry point.
void click(juce::Component& window, juce::Component& target)
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 2000; // far apart, so never a double click
    const auto at = window.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    auto* peer = window.getPeer();
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time);
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                           time + 10);
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 20);
}

// Keys as the chooser's window receives them from the window system.
void press(juce::Component& window, const juce::KeyPress& key)
{
    window.getPeer()->handleKeyPress(key);
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> processor;
    const char* button;
};

// The preset choosers of the built-in editors open with the typing in their file field,
// as the workspace's choosers do: a name typed at once replaces the proposed one, and
// Escape there cancels the chooser.
TEST(PresetChooserField, TextTypedAsAPresetChooserOpensLandsInItsFileField)
{
    tests::GuiSession gui;
    const Case cases[] = {
        {"studio editor, save", [] { return std::make_unique<StockProcessor>("compressor"); }, "Save preset"},
        {"studio editor, load", [] { return std::make_unique<StockProcessor>("compressor"); }, "Load preset"},
        {"Sound Lab, save", [] { return std::make_unique<AISynthProcessor>(); }, "Save preset..."},
        {"Sound Lab, load", [] { return std::make_unique<AISynthProcessor>(); }, "Load preset..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto processor = c.processor();
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
        tests::pump(20);
        auto* button = buttonWithText(*editor, c.button);
        ASSERT_NE(button, nullptr);
        click(*editor, *button);

        juce::Component* chooser = nullptr;
        ASSERT_TRUE(tests::pumpUntil([&] {
            chooser = juce::Component::getCurrentlyModalComponent();
            return chooser != nullptr && chooser->isShowing();
        })) << "no chooser opened";
        auto* field = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
        ASSERT_NE(field, nullptr) << "the focus is not in a text field";
        EXPECT_TRUE(chooser->isParentOf(field));
        EXPECT_EQ(field->getHighlightedRegion().getLength(), field->getTotalNumChars()) << "not all selected";

        for (const char key : juce::String("Warm"))
            press(*chooser,
                  juce::KeyPress(key, key >= 'A' && key <= 'Z' ? juce::ModifierKeys::shiftModifier : 0,
                                 static_cast<juce::juce_wchar>(key)));
        EXPECT_EQ(field->getText(), "Warm");

        juce::Component::SafePointer<juce::Component> open(chooser);
        press(*chooser, juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_TRUE(tests::pumpUntil([&] { return open == nullptr || !open->isShowing(); })) << "Escape did not cancel";
        editor.reset();
        tests::pump(20);
    }
}

} // namespace
} // namespace velmora
