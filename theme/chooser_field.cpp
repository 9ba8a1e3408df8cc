#include "theme/chooser_field.h"

namespace velmora {

juce::FileBrowserComponent* chooserBrowser(juce::Component& dialog)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(&dialog))
        return browser;
    for (auto* child : dialog.getChildren())
        if (auto* browser = chooserBrowser(*child))
            return browser;
    return nullptr;
}

juce::TextEditor* chooserFileField(juce::FileBrowserComponent& browser)
{
    juce::TextEditor* field = nullptr;
    for (auto* child : browser.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            field = editor;
    return field;
}

void takeTypingInFileField(juce::Component& dialog, juce::TextEditor& field)
{
    // Hiding the chooser ends it with no file, as its Cancel does.
    juce::Component::SafePointer<juce::Component> safe(&dialog);
    field.onEscapeKey = [safe] {
        if (safe != nullptr)
            safe->setVisible(false);
    };
    // When the window system focuses the chooser's window later, the window would take
    // the focus itself; without it the focus goes to the first in focus order, the field.
    dialog.setWantsKeyboardFocus(false);
    field.setExplicitFocusOrder(1);
    if (field.isShowing()) {
        field.grabKeyboardFocus();
        field.selectAll(); // also when the field had the focus already
    }
}

void takeTypingInOpenChooser()
{
    auto* dialog = juce::Component::getCurrentlyModalComponent();
    if (dialog == nullptr)
        return;
    if (auto* browser = chooserBrowser(*dialog))
        if (auto* field = chooserFileField(*browser))
            takeTypingInFileField(*dialog, *field);
}

} // namespace velmora
