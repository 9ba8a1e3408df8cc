/*
 * Walks a component tree recursively and unwinds with the first match.
 */
#include "desktop/shell/rules/component_search.h"

namespace velmora::desktop {

juce::TextButton* findTextButton(juce::Component& root, const juce::String& text)
{
    // Buttons of other classes fail the cast, even when their text matches.
    if (auto* button = dynamic_cast<juce::TextButton*>(&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = findTextButton(*child, text))
            return found;
    return nullptr;
}

} // namespace velmora::desktop
