#pragma once

// What the session says when Velmora's settings folder takes no file: projects still
// open and save, but what keeps its files there is off until the next start.

#include <filesystem>
#include <string>

namespace velmora::desktop {

// The title of the box that says it.
inline constexpr const char* settingsFolderOffTitle = "Settings folder not writable";

// The sentence naming `folder` and what is off for the session.
std::string settingsFolderOffMessage(const std::filesystem::path& folder);

} // namespace velmora::desktop
