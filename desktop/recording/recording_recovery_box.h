#pragma once

#include <filesystem>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// "Recording saved for recovery": "Show recovery folder" (opens the folder that holds
// the saved originals in the file manager) or "Keep working", asynchronously.
void showRecordingRecoveryBox(juce::Component* parent, const juce::String& report,
                              const std::filesystem::path& originals);

} // namespace velmora::desktop
