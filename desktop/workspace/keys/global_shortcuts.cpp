// The main-menu shortcuts that work from anywhere in the workspace: what they
// guard against (typing, the live keyboard, dialogs, running jobs), which keys
// need the timeline, and the held-key rule that turns auto-repeat into one
// command per press, except for the zoom keys, which repeat.

#include "desktop/workspace/controls/controls.h"
#include "desktop/shell/rules/control_editing.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

namespace {

bool focusIsWithin(const juce::Component* focused, const juce::Component* area)
{
    return focused != nullptr && area != nullptr && (focused == area || area->isParentOf(focused));
}

bool insideTextEditor(const juce::Component* focused)
{
    for (auto* c = focused; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*>(c) != nullptr)
            return true;
    return false;
}

struct Binding {
    int command = 0;
    bool needsTimeline = false;
};

// The command of a key press after the guard; 0 when the key is not a global shortcut.
Binding bindingFor(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    const bool special = code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey
        || code == juce::KeyPress::F1Key || code == juce::KeyPress::F2Key || code == juce::KeyPress::numberPadAdd
        || code == juce::KeyPress::numberPadSubtract;
    int character = -1;
    if (!special && code >= 0 && code < 128)
        character = (code >= 'A' && code <= 'Z') ? code - 'A' + 'a' : code;

    if (ctrl && !special) {
        if (shift) {
            if (character == 'e')
                return {1011, false};
            if (character == 'l')
                return {5513, true};
            return {};
        }
        switch (character) {
        case 'e':
            return {1007, false};
        case 'l':
            return {5510, true};
        case 'i':
            return {1060, false};
        case ',':
            return {6001, false};
        case '0':
            return {5511, true};
        default:
            return {};
        }
    }
    if (ctrl)
        return {};
    if (character == '+' || character == '=')
        return {3053, true}; // Shift may be what types "+"
    if (shift)
        return {};
    if (code == juce::KeyPress::F1Key)
        return {7003, false};
    if (code == juce::KeyPress::numberPadAdd)
        return {3053, true};
    if (character == '-' || code == juce::KeyPress::numberPadSubtract)
        return {3054, true};
    if (character == 'l')
        return {5009, true};
    if (code == juce::KeyPress::homeKey)
        return {5005, true};
    if (code == juce::KeyPress::endKey)
        return {5008, true};
    if (code == juce::KeyPress::F2Key)
        return {4003, true};
    return {};
}

} // namespace

bool Workspace::handleGlobalShortcut(const juce::KeyPress& key, bool timelineFocus)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const std::vector<juce::Component*> windows = floatingPanelWindows();
    bool ours = focusIsWithin(focused, this);
    for (auto* window : windows)
        ours = ours || focusIsWithin(focused, window);
    if (!ours || insideTextEditor(focused))
        return false;
    if (controls != nullptr && focusIsWithin(focused, &controls->keyboardPanel))
        return false;
    if (!canEdit() || fileChooserOpen || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return false;
    if (isControlBeingEdited(*this))
        return false;
    for (auto* window : windows)
        if (window != nullptr && isControlBeingEdited(*window))
            return false;
    if (key.getModifiers().isAltDown())
        return false;

    const Binding binding = bindingFor(key);
    if (binding.command == 0 || (binding.needsTimeline && !timelineFocus))
        return false;
    const int code = key.getKeyCode();
    if (binding.command != 3053 && binding.command != 3054 && isKeyDown(code)) {
        if (!heldKeys.insert(code).second)
            return true; // auto-repeat of a shortcut that already fired
    }
    performMainMenuCommand(binding.command);
    return true;
}

} // namespace velmora::desktop
