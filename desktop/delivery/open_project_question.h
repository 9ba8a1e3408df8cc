#pragma once

// "Open project...": one chooser cannot offer folders and files at once, so the user
// first says which form of project to open, then gets a chooser made for that form.

#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// The chooser that follows an answer of the question.
struct ProjectChooser {
    juce::String title;
    juce::String patterns;
    int flags = 0;
};

// 1 "Project folder (.vlmp)" (Return), 2 "Project file (.vlm)", 0 "Cancel" (Escape);
// with no associated component, so it stands on its own.
std::unique_ptr<juce::AlertWindow> makeOpenProjectQuestion();

// The chooser of answer 1 or 2; nothing for any other answer.
std::optional<ProjectChooser> projectChooserFor(int answer);

} // namespace velmora::desktop
