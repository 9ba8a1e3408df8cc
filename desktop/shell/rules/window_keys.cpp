#include "desktop/shell/rules/window_keys.h"

namespace velmora::desktop {

bool panelWindowKeyPressed(juce::DocumentWindow& window, const juce::KeyPress& key)
{
    const juce::Component::SafePointer<juce::DocumentWindow> alive(&window);
    if (auto* panel = window.getContentComponent()) {
        // A key from inside the panel reached the panel on its way up already.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool passedPanel = focused != nullptr && (focused == panel || panel->isParentOf(focused));
        if (!passedPanel && panel->keyPressed(key))
            return true;
    }
    if (alive == nullptr || key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    window.closeButtonPressed();
    return true;
}

} // namespace velmora::desktop
