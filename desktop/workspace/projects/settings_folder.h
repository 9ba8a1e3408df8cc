#pragma once

// What the session says when Velmora's settings folder, or its recording folder inside
// it, takes no file: projects still open and save, but what keeps its files there is off
// until the next start.

#include <filesystem>
#include <string>

namespace velmora::desktop {

// The title of the box that says it.
inline constexpr const char* settingsFolderOffTitle = "Settings folder not writable";

// The sentence naming `folder` and what is off for the session.
std::string settingsFolderOffMessage(const std::filesystem::path& folder);

// The title of the box that says the recording folder cannot be used.
inline constexpr const char* recordingFolderOffTitle = "Recording folder not usable";

// The sentence naming the recording folder `folder`, why it cannot be used (`reason`, as
// unusableFolderReason gives it) and what is off for the session.
std::string recordingFolderOffMessage(const std::filesystem::path& folder, const std::string& reason);

} // namespace velmora::desktop
