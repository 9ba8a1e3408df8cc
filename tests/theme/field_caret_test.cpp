// A text field's caret in the studio look blinks while its field holds the keyboard focus
// and rests, hidden, in every other field: unfocused fields wake nobody.

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "theme/field_caret.h"
#include "theme/studio_look_and_feel.h"

namespace velmora {
namespace {

// Searches depth first: a child is tested before the components below it, and null comes back when
// the tree has no such caret. The field still owns the caret, so the pointer must not outlive it.
FieldCaret* caretOf(juce::Component& field)
{
    for (auto* child : field.getChildren()) {
        if (auto* caret = dynamic_cast<FieldCaret*>(child))
            return caret;
        if (auto* inner = caretOf(*child))
            return inner;
    }
    return nullptr;
}

TEST(FieldCaret, BlinksOnlyInTheFieldThatHoldsTheFocus)
{
    // Declared first and therefore destroyed last, after the components that live in its session.
    tests::GuiSession gui;
    StudioLookAndFeel look;
    juce::Component window;
    juce::TextEditor first, second;
    first.setText("Drum kit");
    second.setText("Keys");
    // Set before the fields join, so they pick up the look from their parent and make their carets
    // with it.
    window.setLookAndFeel(&look);
    window.setSize(320, 100);
    first.setBounds(10, 10, 300, 28);
    second.setBounds(10, 56, 300, 28);
    window.addAndMakeVisible(first);
    window.addAndMakeVisible(second);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);

    FieldCaret* firstCaret = caretOf(first);
    FieldCaret* secondCaret = caretOf(second);
    ASSERT_NE(firstCaret, nullptr) << "the studio look makes the fields' carets";
    ASSERT_NE(secondCaret, nullptr);
    EXPECT_FALSE(firstCaret->isBlinking()) << "a field laid out but never focused";
    EXPECT_FALSE(secondCaret->isBlinking());

    struct Step {
        juce::TextEditor& focused;
        FieldCaret* blinking;
        FieldCaret* resting;
    };
    // The roles swap in the second step. Only there has the resting field held the focus before,
    // so that step shows that losing it stops the blinking.
    for (const Step& step : {Step{first, firstCaret, secondCaret}, Step{second, secondCaret, firstCaret}}) {
        SCOPED_TRACE(step.focused.getText());
        // The grab is repeated with each check, since a window that has just opened may not get
        // the focus at the first request.
        ASSERT_TRUE(tests::pumpUntil([&] {
            step.focused.grabKeyboardFocus();
            return step.focused.hasKeyboardFocus(false);
        })) << "the field never took the focus";
        EXPECT_TRUE(step.blinking->isBlinking());
        EXPECT_TRUE(step.blinking->isVisible()) << "shown as the focus comes";
        // The caret is visible already, so waiting for visible alone would prove nothing. Hidden
        // and then visible again is one whole blink.
        EXPECT_TRUE(tests::pumpUntil([&] { return !step.blinking->isVisible(); })) << "it never blinked";
        EXPECT_TRUE(tests::pumpUntil([&] { return step.blinking->isVisible(); })) << "it never came back";
        EXPECT_FALSE(step.resting->isBlinking()) << "the field that lost the focus";
        EXPECT_FALSE(step.resting->isVisible());
    }
    window.setLookAndFeel(nullptr);
}

} // namespace
} // namespace velmora
