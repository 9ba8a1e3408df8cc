#pragma once

// Walks a panel's children and names every control a user can press, type into, choose
// from or drag that shows no tooltip, so that a test can list them all at once.

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

// A control a user acts on: buttons, text fields, choosers, sliders, lists and tables, and
// labels that open an editor on a click (table cells). A chooser's, slider's or label's own
// parts belong to it and are not walked.
inline bool isUserControl(const juce::Component& c)
{
    if (const auto* label = dynamic_cast<const juce::Label*>(&c))
        return label->isEditableOnSingleClick() || label->isEditableOnDoubleClick();
    return dynamic_cast<const juce::Button*>(&c) != nullptr || dynamic_cast<const juce::TextEditor*>(&c) != nullptr
        || dynamic_cast<const juce::ComboBox*>(&c) != nullptr || dynamic_cast<const juce::Slider*>(&c) != nullptr
        || dynamic_cast<const juce::ListBox*>(&c) != nullptr;
}

inline bool ownsItsParts(const juce::Component& c)
{
    return dynamic_cast<const juce::ComboBox*>(&c) != nullptr || dynamic_cast<const juce::Slider*>(&c) != nullptr
        || dynamic_cast<const juce::Label*>(&c) != nullptr || dynamic_cast<const juce::TextEditor*>(&c) != nullptr
        || dynamic_cast<const juce::ScrollBar*>(&c) != nullptr;
}

inline void collectControls(juce::Component& root, std::vector<juce::Component*>& found)
{
    for (auto* child : root.getChildren()) {
        if (isUserControl(*child))
            found.push_back(child);
        if (!ownsItsParts(*child))
            collectControls(*child, found);
    }
}

inline std::vector<juce::Component*> userControls(juce::Component& root)
{
    std::vector<juce::Component*> found;
    collectControls(root, found);
    return found;
}

inline juce::String tooltipOf(juce::Component& c)
{
    auto* client = dynamic_cast<juce::TooltipClient*>(&c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

// "id / name" of every control under `root` without a tooltip, one per line.
inline juce::String controlsWithoutTooltip(juce::Component& root)
{
    juce::StringArray missing;
    for (auto* c : userControls(root))
        if (tooltipOf(*c).trim().isEmpty())
            missing.add(c->getComponentID() + " / " + c->getName() + " / " + c->getTitle());
    return missing.joinIntoString("\n");
}

// The component under `root` with this component identifier, or none.
inline juce::Component* controlById(juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren()) {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = controlById(*child, id))
            return found;
    }
    return nullptr;
}

// A tooltip whose exact text is given for the control with this identifier.
struct GivenTooltip {
    const char* id;
    const char* tooltip;
};

// "id: shown tooltip" for each given control that is missing or reads otherwise, one per line.
inline juce::String tooltipsDifferingFrom(juce::Component& root, const std::vector<GivenTooltip>& given)
{
    juce::StringArray wrong;
    for (const GivenTooltip& tip : given) {
        auto* control = controlById(root, tip.id);
        if (control == nullptr)
            wrong.add(juce::String(tip.id) + ": no such control");
        else if (tooltipOf(*control) != juce::String(tip.tooltip))
            wrong.add(juce::String(tip.id) + ": " + tooltipOf(*control));
    }
    return wrong.joinIntoString("\n");
}

} // namespace velmora::tests
