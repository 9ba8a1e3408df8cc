#pragma once

// The parts of the file chooser open on top (JUCE's own chooser): its window, its file
// browser and the browser's file field.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

struct ChooserParts {
    juce::Component* dialog = juce::Component::getCurrentlyModalComponent();
    juce::FileBrowserComponent* browser = nullptr;
    juce::TextEditor* field = nullptr;

    ChooserParts()
    {
        if (dialog == nullptr)
            return;
        std::function<void(juce::Component&)> find = [&](juce::Component& c) {
            if (auto* found = dynamic_cast<juce::FileBrowserComponent*>(&c))
                browser = found;
            for (auto* child : c.getChildren())
                find(*child);
        };
        find(*dialog);
        if (browser != nullptr)
            for (auto* child : browser->getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                    field = editor;
    }
};

} // namespace velmora::tests
