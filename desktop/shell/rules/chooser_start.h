#pragma once

// Where a file chooser opens and which name its file field proposes. A missing
// Documents folder must not become the proposed file name ("Documents"), and a
// save proposes the project's own name, so Return alone keeps it.

#include <filesystem>
#include <optional>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

// Where a chooser opens: `folder` exists (the initial's own folder, else the user's
// Documents, else the home folder), and `fileName` is the name a save proposes (empty
// when none). An existing folder is a folder to browse, except a project package
// ("Song.vlmp"), which a save names as a file.
struct ChooserStart {
    juce::File folder;
    juce::String fileName;
};
ChooserStart chooserStart(const juce::File& initial);

// A project package: a folder on disk ("Song.vlmp") that the user knows as one file.
bool isProjectPackage(const juce::File& file);

// A save proposes `name` (made legal as a file name) with `extension` ("vlmp", "wav")
// beside the open project, or in Documents when the project was never saved.
juce::File suggestedSaveFile(const std::optional<std::filesystem::path>& projectPath, const juce::String& name,
                             const juce::String& extension);

} // namespace velmora::desktop
