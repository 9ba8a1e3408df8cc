/*
 * Builds the question that asks which form of project to open, and maps the answer to the settings
 * of the chooser that follows. The return values given to addButton are the answers
 * projectChooserFor tests, so the two must change together: 1 leads to a directory chooser, 2 to a
 * file chooser.
 */
#include "desktop/delivery/open_project_question.h"

namespace velmora::desktop {

std::unique_ptr<juce::AlertWindow> makeOpenProjectQuestion()
{
    auto window = std::make_unique<juce::AlertWindow>(
        "Open Velmora project",
        "Choose the project type. A portable .vlmp project is a folder containing its audio. A .vlm project is a "
        "single file.",
        juce::MessageBoxIconType::NoIcon, nullptr);
    window->addButton("Project folder (.vlmp)", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Project file (.vlm)", 2);
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return window;
}

std::optional<ProjectChooser> projectChooserFor(int answer)
{
    using Browser = juce::FileBrowserComponent;
    if (answer == 1)
        return ProjectChooser{"Select the .vlmp project folder", "", Browser::openMode | Browser::canSelectDirectories};
    if (answer == 2)
        return ProjectChooser{"Open a Velmora project file", "*.vlm", Browser::openMode | Browser::canSelectFiles};
    return std::nullopt;
}

} // namespace velmora::desktop
