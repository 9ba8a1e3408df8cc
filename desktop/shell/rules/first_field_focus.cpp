#include "desktop/shell/rules/first_field_focus.h"

namespace velmora::desktop {

namespace {

bool typableField(const juce::TextEditor& field)
{
    return field.isVisible() && field.isEnabled() && !field.isReadOnly() && field.getWantsKeyboardFocus();
}

// A dialog window shown as the framework's own launchAsync shows one; the focus it
// receives goes on to its first text field.
class FieldFocusDialogWindow final : public juce::DialogWindow {
public:
    explicit FieldFocusDialogWindow(juce::DialogWindow::LaunchOptions& options)
        : juce::DialogWindow(
            options.dialogTitle, options.dialogBackgroundColour, options.escapeKeyTriggersCloseButton, true,
            options.componentToCentreAround != nullptr
                ? juce::Component::getApproximateScaleFactorForComponent(options.componentToCentreAround)
                : 1.0f)
    {
        if (options.content.willDeleteObject())
            setContentOwned(options.content.release(), true);
        else
            setContentNonOwned(options.content.release(), true);
        centreAroundComponent(options.componentToCentreAround, getWidth(), getHeight());
        setResizable(options.resizable, options.useBottomRightCornerResizer);
        setUsingNativeTitleBar(options.useNativeTitleBar);
        setAlwaysOnTop(anyWindowAlwaysOnTop());
    }

    void closeButtonPressed() override { setVisible(false); }
    void focusGained(FocusChangeType cause) override { passFocusToFirstField(*this, cause); }

private:
    // A dialog opened over a window kept on top stays visible above it.
    static bool anyWindowAlwaysOnTop()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != nullptr && window->isAlwaysOnTop())
                return true;
        return false;
    }
};

} // namespace

juce::TextEditor* firstTextField(juce::Component& window)
{
    for (auto* component : juce::KeyboardFocusTraverser().getAllComponents(&window)) {
        if (auto* field = dynamic_cast<juce::TextEditor*>(component); field != nullptr && typableField(*field))
            return field;
        // The traverser lists a focus container, not what lies inside it.
        if (component->isKeyboardFocusContainer())
            if (auto* inside = firstTextField(*component))
                return inside;
    }
    return nullptr;
}

void focusFieldsFirst(juce::AlertWindow& box)
{
    // The box gives its buttons the focus order 1; fields of the same order sort above
    // them by their place, which is above the buttons.
    for (auto* child : box.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*>(child); field != nullptr && typableField(*field)) {
            field->setExplicitFocusOrder(1);
            field->setSelectAllWhenFocused(true);
        }
}

bool passFocusToFirstField(juce::Component& window, juce::Component::FocusChangeType cause)
{
    if (cause == juce::Component::focusChangedByMouseClick || !window.hasKeyboardFocus(false))
        return false;
    auto* field = firstTextField(window);
    if (field == nullptr || !field->isShowing())
        return false;
    field->grabKeyboardFocus();
    if (!field->hasKeyboardFocus(false))
        return false;
    field->selectAll();
    return true;
}

juce::DialogWindow* launchDialogWithFieldFocus(juce::DialogWindow::LaunchOptions& options)
{
    jassert(options.content != nullptr);
    auto* dialog = new FieldFocusDialogWindow(options);
    dialog->enterModalState(true, nullptr, true);
    return dialog;
}

} // namespace velmora::desktop
