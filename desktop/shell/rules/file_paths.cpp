/*
 * Converts between the two path types by way of UTF-8 bytes.
 */
#include "desktop/shell/rules/file_paths.h"

#include <string>

namespace velmora::desktop {

std::filesystem::path toFilesystemPath(const juce::File& file)
{
    const auto text = file.getFullPathName().toStdString();
    // char8_t tells the path that its input is UTF-8; plain char would be read in the platform's
    // narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

juce::String fromFilesystemPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return juce::String::fromUTF8(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()));
}

} // namespace velmora::desktop
