#pragma once

#include <filesystem>
#include <system_error>

namespace velmora::tests {

// Removes a folder with everything in it, also while another thread (a private
// folders' reaper) removes parts of it: the library's remove_all gives up at the
// first entry that vanished under it and leaves the rest, so it is asked again
// until nothing is left or it fails for another reason.
inline void removeTree(const std::filesystem::path& folder) noexcept
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        std::error_code looked;
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, looked)) && !looked)
            return;
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::directory_not_empty)
            return;
    }
}

} // namespace velmora::tests
