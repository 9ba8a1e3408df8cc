#pragma once

// "Add VST3 folder...": the chosen folder joins the plug-in scan folders and a scan
// over them starts.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class Workspace;

// Appends the path to the catalogue's folders and starts a scan of changes; nothing
// when the workspace is gone or the path is empty. The catalogue's refusal while a
// scan runs is thrown, leaving the folders as they were.
void addPluginScanFolder(const juce::Component::SafePointer<Workspace>& workspace, const juce::String& path);

} // namespace velmora::desktop
