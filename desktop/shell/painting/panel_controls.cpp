/*
 * Holds slider and button behaviour where the owner, not the control, decides what a click means.
 * LearnableSlider diverts a right click to its MIDI learn callback and hides that whole gesture
 * from JUCE's slider. The two button classes leave their toggle state to the owner, and each
 * builds an accessibility handler from the shared two_state classes, which reads that state when
 * asked and routes press and toggle actions to onClick.
 */
#include "desktop/shell/painting/panel_controls.h"

namespace velmora::desktop {

void LearnableSlider::mouseDown(const juce::MouseEvent& event)
{
    // Without a callback a right click falls through to the slider as usual.
    if (event.mods.isRightButtonDown() && onMidiLearn) {
        // Holds until the button is released: the base class never saw this press, so mouseDrag
        // and mouseUp must keep the rest of the gesture from it too.
        learnClickActive = true;
        onMidiLearn();
        return;
    }
    learnClickActive = false;
    juce::Slider::mouseDown(event);
}

void LearnableSlider::mouseDrag(const juce::MouseEvent& event)
{
    if (!learnClickActive)
        juce::Slider::mouseDrag(event);
}

void LearnableSlider::mouseUp(const juce::MouseEvent& event)
{
    if (!learnClickActive)
        juce::Slider::mouseUp(event);
    // Cleared after the test above, not before, or the base class would get a release with no
    // press.
    learnClickActive = false;
}

namespace {

// Press and toggle run the owner's callback directly, and only on a live button: the
// framework's own click would flip the state the owner keeps.
juce::AccessibilityActions ownerClickActions(juce::Button& button)
{
    // Calling onClick directly bypasses JUCE's click handling, so button listeners hear nothing
    // and the owner must do its work in onClick. Both actions share it because the owner decides
    // the new state.
    auto run = [&button] {
        if (button.isEnabled() && button.isShowing() && button.onClick)
            button.onClick();
    };
    return juce::AccessibilityActions()
        .addAction(juce::AccessibilityActionType::press, run)
        .addAction(juce::AccessibilityActionType::toggle, run);
}

} // namespace

// Named, not anonymous: the buttons' nested accessibility classes derive from these.
namespace two_state {

// Read-only text of a two-state button.
class StateText : public juce::AccessibilityTextValueInterface {
public:
    StateText(juce::Button& button_, juce::String on_, juce::String off_)
        : button(button_), on(std::move(on_)), off(std::move(off_))
    {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return button.getToggleState() ? on : off; }
    void setValueAsString(const juce::String&) override {}

private:
    juce::Button& button;
    const juce::String on;
    const juce::String off;
};

// Title and description are the component's own (not the button text); help is the
// tooltip; the state is always checkable.
class TwoStateHandler : public juce::AccessibilityHandler {
public:
    TwoStateHandler(juce::Button& button_, juce::AccessibilityRole role, juce::AccessibilityActions actions,
                    std::unique_ptr<juce::AccessibilityValueInterface> value)
        : juce::AccessibilityHandler(button_, role, std::move(actions), Interfaces{std::move(value)}), button(button_)
    {}
    juce::String getHelp() const override { return button.getTooltip(); }
    juce::AccessibleState getCurrentState() const override
    {
        // Starts from the base state to keep its flags, such as focus; the with functions return a
        // changed copy, so their result must be used.
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return button.getToggleState() ? state.withChecked() : state;
    }

private:
    juce::Button& button;
};

} // namespace two_state

namespace {

void makeModelStateSwitch(juce::TextButton& button)
{
    // A click leaves the toggle state alone and the owner sets it; setToggleable still marks the
    // button as having two states.
    button.setClickingTogglesState(false);
    button.setToggleable(true);
}

} // namespace

class ModelStateButton::Value final : public two_state::StateText {
public:
    // The texts are copied when the handler is built, so the reported value follows the toggle
    // state but not a later change of the texts.
    explicit Value(ModelStateButton& button) : two_state::StateText(button, button.onValueText, button.offValueText) {}
};

class ModelStateButton::Handler final : public two_state::TwoStateHandler {
public:
    explicit Handler(ModelStateButton& button)
        : two_state::TwoStateHandler(button, juce::AccessibilityRole::toggleButton, ownerClickActions(button),
                                     std::make_unique<Value>(button))
    {}
};

class RecordArmButton::ArmValue final : public two_state::StateText {
public:
    explicit ArmValue(RecordArmButton& button) : two_state::StateText(button, "Armed", "Not armed") {}
};

// Has the plain button role where ModelStateButton has toggleButton; TwoStateHandler still reports
// it as checkable.
class RecordArmButton::ArmAccessibility final : public two_state::TwoStateHandler {
public:
    explicit ArmAccessibility(RecordArmButton& button)
        : two_state::TwoStateHandler(button, juce::AccessibilityRole::button, actions(button),
                                     std::make_unique<ArmValue>(button))
    {}
    static juce::AccessibilityActions actions(RecordArmButton& button) { return ownerClickActions(button); }
};

ModelStateButton::ModelStateButton(const juce::String& text, const juce::String& onValueText_,
                                   const juce::String& offValueText_)
    : juce::TextButton(text), onValueText(onValueText_), offValueText(offValueText_)
{
    makeModelStateSwitch(*this);
}

std::unique_ptr<juce::AccessibilityHandler> ModelStateButton::createAccessibilityHandler()
{
    return std::make_unique<Handler>(*this);
}

RecordArmButton::RecordArmButton() : juce::TextButton("R")
{
    getProperties().set("velmora.recordArmIndicator", true);
    makeModelStateSwitch(*this);
}

std::unique_ptr<juce::AccessibilityHandler> RecordArmButton::createAccessibilityHandler()
{
    return std::make_unique<ArmAccessibility>(*this);
}

} // namespace velmora::desktop
