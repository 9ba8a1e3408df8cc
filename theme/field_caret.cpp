/*
 * Ties caret blinking to keyboard focus: every caret move restarts or stops the timer, and each
 * tick applies the same belongsShown test.
 */
#include "theme/field_caret.h"

namespace velmora {

FieldCaret::FieldCaret(juce::Component* field_) : juce::CaretComponent(field_), field(field_) {}

FieldCaret::~FieldCaret()
{
    blink.stopTimer();
}

void FieldCaret::setCaretPosition(const juce::Rectangle<int>& characterArea)
{
    setBounds(characterArea.withWidth(2));
    const bool shown = belongsShown();
    setVisible(shown);
    if (shown)
        blink.startTimer(blinkMilliseconds); // each move starts the blink afresh, shown
    else
        blink.stopTimer();
}

bool FieldCaret::belongsShown() const
{
    return field != nullptr && field->hasKeyboardFocus(false) && !field->isCurrentlyBlockedByAnotherModalComponent();
}

void FieldCaret::Blink::timerCallback()
{
    // Flips visibility while the caret belongs shown; otherwise a tick can only hide it, even
    // without a caret move.
    caret.setVisible(caret.belongsShown() && !caret.isVisible());
}

} // namespace velmora
