/*
 * Walks a component tree recursively and stops at the first control in use.
 */
#include "desktop/shell/rules/control_editing.h"

namespace velmora::desktop {

bool isControlBeingEdited(juce::Component& root)
{
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->getCurrentTextEditor() != nullptr)
        return true;
    // False leaves out the slider's children; a label among them is reached by the loop below.
    if (auto* slider = dynamic_cast<juce::Slider*>(&root); slider != nullptr && slider->isMouseButtonDown(false))
        return true;
    for (auto* child : root.getChildren())
        if (isControlBeingEdited(*child))
            return true;
    return false;
}

} // namespace velmora::desktop
