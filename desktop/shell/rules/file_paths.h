#pragma once

// A juce::File and a filesystem path name the same place through UTF-8, whatever
// the locale says.

#include <filesystem>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

std::filesystem::path toFilesystemPath(const juce::File& file);
juce::String fromFilesystemPath(const std::filesystem::path& path);

} // namespace velmora::desktop
